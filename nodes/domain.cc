// The lists' domains: from the sysop's settings, the first line or the file.
#include "nodes/domain.h"

#include <algorithm>

#include "platform/names.h"

namespace kelpie::view {

namespace {

// Folds ASCII letters only, whatever the locale; bytes above 0x7F pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The file's name without its directory ("C:\FIDO\NL\NODELIST.122" gives
// NODELIST.122).
std::string BaseName(const std::string& file) {
  // The colon is a separator too, so "C:NODELIST.122" also gives NODELIST.122.
  const size_t cut = file.find_last_of("\\/:");
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

bool Names(const DomainSetting& setting, const std::string& file, int number) {
  // The number is compared as text: "2" names list 2, "02" does not.
  if (setting.list.empty() || setting.list == std::to_string(number)) return true;
  const std::string wanted = Lower(setting.list);
  const std::string base = Lower(BaseName(file));
  // The last form cuts at the first dot, or takes the whole name when there is none.
  return wanted == Lower(file) || wanted == base || wanted == base.substr(0, base.find('.'));
}

}  // namespace

bool ValidDomain(const std::string& domain) {
  return !domain.empty() && domain.size() <= 8 &&
         std::all_of(domain.begin(), domain.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

bool ParseDomainSetting(const std::string& text, DomainSetting* setting, std::string* message) {
  // The last = divides the two, as a domain cannot hold one but a file name may: "A=B=fsxnet" is
  // the list "A=B".
  const size_t equals = text.rfind('=');
  setting->list = equals == std::string::npos ? "" : text.substr(0, equals);
  setting->domain = Lower(equals == std::string::npos ? text : text.substr(equals + 1));
  // "=fidonet" is refused, because an empty list would silently mean every list.
  if ((equals != std::string::npos && setting->list.empty()) || !ValidDomain(setting->domain)) {
    *message = "not a domain name: " + text + " ([LIST=]DOMAIN, 1 to 8 letters, digits or -)";
    return false;
  }
  return true;
}

std::string ListDomain(const nodeline::ListHead& head, const std::string& file, int number,
                       const std::vector<DomainSetting>& settings) {
  // Read from the back, so a later setting overrides an earlier one: after "fidonet" and then
  // "2=fsxnet", list 2 is fsxnet and the others fidonet.
  for (auto s = settings.rbegin(); s != settings.rend(); ++s) {
    if (Names(*s, file, number)) return s->domain;
  }
  // The name's first word, unless the name is the word Nodelist alone
  // ("Nodelist for ..." names no network).
  const std::string network = Lower(head.name.substr(0, head.name.find(' ')));
  // An empty first word, or one too long for a domain, falls through to the file's name.
  if (network != "nodelist" && ValidDomain(network)) return network;
  const std::string base = Lower(BaseName(file));
  const std::string stem = base.substr(0, base.find('.'));
  if (stem == "nodelist" || !ValidDomain(stem)) return "fidonet";
  return stem;
}

}  // namespace kelpie::view
