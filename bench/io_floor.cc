// The I/O floor of a compile: what no compiler of the index can beat on
// this machine. It reads the nodelist once, writes a file of the index's
// size beside the old index, makes it durable with one fdatasync, renames
// it into place and syncs the directory, as the compile does.
//
//   io_floor NODELIST INDEX BYTES
//
// INDEX is replaced by BYTES bytes (INDEX.new first). Exit status 0, or 2
// with a line on standard error when a step fails.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Fail(const char* step, const std::string& name) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", step, name.c_str(), std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor NODELIST INDEX BYTES\n");
    return 2;
  }
  const std::string list = argv[1], index = argv[2], fresh = index + ".new";
  const size_t size = std::strtoull(argv[3], nullptr, 10);
  std::vector<char> text(1 << 20);
  const int in = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("opening", list);
  ssize_t got;
  size_t total = 0;
  while ((got = read(in, text.data(), text.size())) > 0) total += static_cast<size_t>(got);
  if (got < 0) return Fail("reading", list);
  close(in);

  // The bytes written are the text's first ones, so nothing is spent making them.
  std::vector<char> out(size, static_cast<char>(total));
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("creating", fresh);
  if (size > 0 && write(fd, out.data(), size) != static_cast<ssize_t>(size))
    return Fail("writing", fresh);
  if (fdatasync(fd) != 0) return Fail("syncing", fresh);
  if (rename(fresh.c_str(), index.c_str()) != 0) return Fail("renaming", fresh);
  close(fd);
  const size_t slash = index.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : index.substr(0, slash + 1);
  const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 || fsync(d) != 0) return Fail("syncing", dir);
  close(d);
  return 0;
}
