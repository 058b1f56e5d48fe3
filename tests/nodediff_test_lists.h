// Nodelists and nodediffs made up for kelpiediff's tests, and a CRC of the
// tests' own (bit by bit, apart from the program's table) to state in them.
//
// A diff is made together with the list it yields: walking the old list,
// each stretch is copied, deleted, replaced or has lines put in front of it,
// and the new list is gathered from the same choices. So the expected new
// list comes from construction, not from applying the diff.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kelpie::test {

inline uint16_t ReferenceCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::string Day3(int day) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", day);
  return text;
}

// A first line as distributed lists have it, stating the CRC of the body.
inline std::string HeaderLine(const std::string& date, int day,
                              const std::vector<std::string>& body) {
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(ReferenceCrc(CrLfLines(body))));
  return ";A FidoNet Nodelist for " + date + " -- Day number " + Day3(day) + " : " + crc;
}

struct ListText {
  std::vector<std::string> lines;  // the first line included
  std::string Bytes(bool ctrl_z = true) const { return CrLfLines(lines) + (ctrl_z ? "\x1a" : ""); }
};

inline ListText MakeList(const std::string& date, int day, const std::vector<std::string>& body) {
  ListText list;
  list.lines.push_back(HeaderLine(date, day, body));
  list.lines.insert(list.lines.end(), body.begin(), body.end());
  return list;
}

class ListGenerator {
 public:
  explicit ListGenerator(uint32_t seed) : random_(seed) {}

  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string Word(int min_length, int max_length) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int length = min_length + Below(max_length - min_length + 1);
    std::string word;
    for (int i = 0; i < length; ++i) word += kLetters[Below(52)];
    return word;
  }

  // A node entry, a comment, or now and then a line that reads like a diff
  // command or is empty, which an An must still take as it is.
  std::string Line() {
    switch (Below(20)) {
      case 0:
        return ";S " + Word(0, 30);
      case 1:
        return std::string(1, "ACD"[Below(3)]) + std::to_string(1 + Below(50));
      case 2:
        return Below(2) ? "" : ";";
      case 3:
        return "Host," + std::to_string(Below(9000)) + "," + Word(3, 12) + "_Net," + Word(3, 10) +
               "," + Word(3, 8) + "_" + Word(3, 10) + ",1-555-" +
               std::to_string(1000 + Below(9000)) + ",9600,CM,XA";
      default:
        return "," + std::to_string(Below(9000)) + "," + Word(3, 16) + "_BBS," + Word(3, 10) + "_" +
               Word(2, 2) + "," + Word(3, 8) + "_" + Word(3, 10) + ",1-" +
               std::to_string(200 + Below(800)) + "-555-" + std::to_string(1000 + Below(9000)) +
               ",33600,CM,XA,V34";
    }
  }

  std::vector<std::string> Body(int count) {
    std::vector<std::string> body;
    for (int i = 0; i < count; ++i) body.push_back(Line());
    return body;
  }

  // Changes the body of old into a new one and makes the diff that says
  // so; the new list's first line is a header for the given date and day.
  void MakeDiff(const ListText& old_list, const std::string& date, int day, ListText* new_list,
                std::string* diff) {
    std::vector<std::string> body;
    std::vector<std::string> commands;
    const size_t old_count = old_list.lines.size();
    size_t at = 1;  // the first line is replaced by the header below
    while (at < old_count) {
      int left = static_cast<int>(old_count - at);
      int choice = Below(10);
      if (choice < 6) {
        int n = 1 + Below(std::min(left, 40));
        commands.push_back("C" + std::to_string(n));
        for (int i = 0; i < n; ++i) body.push_back(old_list.lines[at++]);
      } else if (choice < 8) {
        int n = 1 + Below(std::min(left, 4));
        commands.push_back("D" + std::to_string(n));
        at += static_cast<size_t>(n);
      } else {
        int n = 1 + Below(4);
        commands.push_back("A" + std::to_string(n));
        for (int i = 0; i < n; ++i) {
          body.push_back(Line());
          commands.push_back(body.back());
        }
      }
    }
    if (Below(2)) {  // lines added at the very end
      int n = 1 + Below(3);
      commands.push_back("A" + std::to_string(n));
      for (int i = 0; i < n; ++i) {
        body.push_back(Line());
        commands.push_back(body.back());
      }
    }
    *new_list = MakeList(date, day, body);
    std::vector<std::string> lines = {old_list.lines[0], "D1", "A1", new_list->lines[0]};
    lines.insert(lines.end(), commands.begin(), commands.end());
    *diff = CrLfLines(lines);
  }

 private:
  std::mt19937 random_;
};

}  // namespace kelpie::test
