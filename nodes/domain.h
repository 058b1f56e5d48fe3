// The domain of each configured list: the network its nodes' addresses
// belong to, written after an address as @domain ("2:5020/1@fidonet").
#pragma once

#include <string>
#include <vector>

#include "nodelist/node_line.h"

namespace kelpie::view {

// A sysop's domain for one list: list names it as the index's table does
// (the file, its name without the directory, or that name without its
// extension, in any case) or by its number; an empty list is every list.
struct DomainSetting {
  std::string list;
  std::string domain;
};

// An FTN domain: 1 to 8 letters, digits or '-'.
bool ValidDomain(const std::string& domain);
// "LIST=DOMAIN" or "DOMAIN", the domain lowercased; false with a message
// when the domain is not one.
bool ParseDomainSetting(const std::string& text, DomainSetting* setting, std::string* message);

// The list's domain: the last setting that names it; else the network its
// first line names ("tqwNet Nodelist" gives tqwnet); else its file's name
// without the extension ("FSXNET.123" gives fsxnet, NODELIST gives
// fidonet); fidonet where neither is a domain.
std::string ListDomain(const nodeline::ListHead& head, const std::string& file, int number,
                       const std::vector<DomainSetting>& settings);

}  // namespace kelpie::view
