#!/usr/bin/python3
"""A bounded load test of kelpieweb on loopback: 50 clients, each on its own
kept-alive connection, ask node, net and sysop lookups for a few seconds.
Reports requests per second and the 99th percentile latency; fails on any
failed request, or when the server's resident memory after the run is more
than 10% above its size a third of the way through it (by then every polling
thread has answered and warmed its malloc arena and the caches, so what grows
after is what a leak would make).

  web_load.py KELPIEWEB KELPIE SAMPLE_DIR [SECONDS]

Only 127.0.0.1 is ever asked.
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 50
kelpieweb, kelpie, sample = (os.path.abspath(a) for a in sys.argv[1:4])
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 4.0


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


scratch = tempfile.mkdtemp(prefix="kelpie-web-load.")
bbs = os.path.join(scratch, "bbs")
shutil.copytree(sample, bbs)
subprocess.run([kelpie], cwd=bbs, check=True, stdout=subprocess.DEVNULL)
server = subprocess.Popen([kelpieweb, "--serve", "127.0.0.1:0"], cwd=bbs, stderr=subprocess.PIPE,
                          text=True)
status = 1
try:
    match = re.search(r"listening on http://127\.0\.0\.1:([0-9]+)/", server.stderr.readline())
    if not match:
        raise SystemExit("FAIL: the server did not start")
    port = int(match.group(1))

    def get(connection, path):
        connection.request("GET", path)
        answer = connection.getresponse()
        return answer.status, answer.read()

    probe = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    paths = []
    for zone in json.loads(get(probe, "/api/zones")[1])["zones"]:
        for net in json.loads(get(probe, "/api/zone/%d" % zone["zone"])[1])["nets"][:3]:
            nodes = json.loads(get(probe, "/api/net/%d:%d" % (zone["zone"], net["net"]))[1])["nodes"]
            paths.append("/api/net/%d:%d" % (zone["zone"], net["net"]))
            for node in nodes[:5]:
                paths.append("/api/node/" + node["address"])
                if node["sysop"]:
                    paths.append("/api/sysop?prefix=" + node["sysop"][:2].replace(" ", "+"))
    paths += ["/", "/api/summary", "/search?q=jo"]
    probe.close()

    lock = threading.Lock()
    latencies = []
    failures = []
    done_count = [0]
    first_hundred = threading.Event()
    stop = threading.Event()

    def client(number):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        i = number
        mine = []
        while not stop.is_set():
            path = paths[i % len(paths)]
            i += 7
            start = time.perf_counter()
            try:
                code, _ = get(connection, path)
            except (OSError, http.client.HTTPException) as error:
                code = str(error)
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            mine.append(time.perf_counter() - start)
            with lock:
                if code != 200:
                    failures.append((path, code))
                done_count[0] += 1
                if done_count[0] >= 100:
                    first_hundred.set()
        connection.close()
        with lock:
            latencies.extend(mine)

    threads = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS)]
    began = time.perf_counter()
    for t in threads:
        t.start()
    first_hundred.wait(timeout=30)
    time.sleep(seconds / 3)
    rss_early = rss_kib(server.pid)
    time.sleep(seconds * 2 / 3)
    stop.set()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - began
    rss_late = rss_kib(server.pid)
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] if latencies else 0
    print("%d clients, %d requests in %.1f s: %.0f requests/s, p99 latency %.1f ms"
          % (CLIENTS, len(latencies), elapsed, len(latencies) / elapsed, p99 * 1000))
    print("resident memory: %d KiB a third of the way through, %d KiB after the run"
          % (rss_early, rss_late))
    status = 0
    if failures:
        print("FAIL: %d failed requests, the first %r" % (len(failures), failures[0]))
        status = 1
    if rss_late > rss_early * 1.10:
        print("FAIL: resident memory grew by more than 10%")
        status = 1
finally:
    server.terminate()
    code = server.wait(timeout=30)
    if code != 0:
        print("FAIL: kelpieweb exited with %d on SIGTERM" % code)
        status = 1
    shutil.rmtree(scratch, ignore_errors=True)
sys.exit(status)
