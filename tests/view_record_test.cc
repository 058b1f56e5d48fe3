// A node's line taken apart: the keyword's role and mark, the fields, and
// every flag convention, on lines shaped as real lists write them.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nodelist/node_line.h"

namespace kelpie::test {
namespace {

using nodeline::DecodeLine;
using nodeline::NodeLine;

// The internet services of a line as "service host port" words, "-" for
// no host.
std::string Services(const NodeLine& node) {
  std::string out;
  // The flags are held in a named variable because ranging directly over a member of a returned
  // temporary would leave the loop reading destroyed data before C++23.
  const nodeline::Flags flags = nodeline::FlagsOf(node);
  for (const nodeline::Service& s : flags.internet) {
    // The host comes out without brackets and a space precedes the port, so an IPv6 service reads
    // unambiguously: "binkp 2001:db8::1 24556".
    out += (out.empty() ? "" : "; ") + s.service + " " + (s.host.empty() ? "-" : s.host) + " " +
           std::to_string(s.port);
  }
  return out;
}

// Joins the flags of one kind with commas, in stored order, and gives "" for an empty group. The
// kind indexes flags.groups directly, so pass one of the nodeline constants such as kUnknown.
std::string Group(const NodeLine& node, int kind) {
  std::string out;
  const nodeline::Flags flags = nodeline::FlagsOf(node);
  for (const std::string& flag : flags.groups[kind]) out += (out.empty() ? "" : ",") + flag;
  return out;
}

TEST(NodeLine, InternetServicesResolveTheirHostAndPort) {
  struct Case {
    const char* line;
    const char* services;
    const char* unknown;
  };
  const Case cases[] = {
      // Each flag's own value, else INA:, else the system field.
      {"Pvt,499,murphys.se,Uppsala,Peter_Laur,-Unpublished-,300,CM,XX,IFT,ITN,ITN:24,IFC:199,IBN:"
       "200",
       "ftp murphys.se 21; telnet murphys.se 23; telnet murphys.se 24; ifcico murphys.se 199; "
       "binkp murphys.se 200",
       ""},
      {",100,R24_Central_IO,Germany,Alex_Woick,-Unpublished-,300,CM,XA,MO,IBN:24553,"
       "INA:r24centralio.dd-dns.de,U,ENC",
       "binkp r24centralio.dd-dns.de 24553", ""},
      {"Region,22,Finland,EU,Tommi_Koivula,358-50-76152047,9600,ICM,XA,V34,IBN,IVM,INA:rbb.dy.fi,"
       "PING,U,ENC",
       "binkp rbb.dy.fi 24554; vmodem rbb.dy.fi 3141", "PING"},
      {",101,176.9.246.102,Zhukovsky,Andrey_Frolov,-Unpublished-,300,MO,CM,IBN,IFC,ITN,"
       "INA:176.9.246.102,U,NC",
       "binkp 176.9.246.102 24554; ifcico 176.9.246.102 60179; telnet 176.9.246.102 23", ""},
      {",1,Sys,Town,Op,-Unpublished-,300,IBN:bbs.example.org", "binkp bbs.example.org 24554", ""},
      {",2,Sys,Town,Op,-Unpublished-,300,IBN:bbs.example.org:24555", "binkp bbs.example.org 24555",
       ""},
      {",3,Sys,Town,Op,-Unpublished-,300,IBN:[2001:db8::1]:24556,ITN:[2001:db8::1]",
       "binkp 2001:db8::1 24556; telnet 2001:db8::1 23", ""},
      // A flag's own host beside an INA: each keeps its own.
      {",4,Sys,Town,Op,-Unpublished-,300,IBN,IBN:alt.example.org,INA:main.example.org",
       "binkp main.example.org 24554; binkp alt.example.org 24554", ""},
      // Two INA hosts: a flag without its own host is reached at both.
      {",5,Sys,Town,Op,-Unpublished-,300,IBN,INA:a.example.org,INA:b.example.org",
       "binkp a.example.org 24554; binkp b.example.org 24554", ""},
      // The system field as the host: a name, an IPv4 literal; not a BBS name.
      {",6,bbs.example.net,Town,Op,-Unpublished-,300,IBN", "binkp bbs.example.net 24554", ""},
      {",7,192.0.2.7,Town,Op,-Unpublished-,300,ITN:2323", "telnet 192.0.2.7 2323", ""},
      {",8,Some_BBS,Town,Op,-Unpublished-,300,IBN", "binkp - 24554", ""},
      {",9,bbs.local_net,Town,Op,-Unpublished-,300,IBN", "binkp - 24554", ""},
      // Ports out of range and values that are no host are kept raw.
      {",10,bbs.example.net,Town,Op,-Unpublished-,300,IBN:70000,IBN:0,IBN:bad_host!:1,IBN:host.org:"
       "99999",
       "", "IBN:70000,IBN:0,IBN:bad_host!:1,IBN:host.org:99999"},
      {",11,Sys,Town,Op,1-2-3,9600,IP,CM", "", ""},
      // An IPv4 literal with an octet past 255 is no host, as a flag's own
      // host, as an INA and as the system field.
      {",12,Sys,Town,Op,-Unpublished-,300,IBN:256.1.2.3", "", "IBN:256.1.2.3"},
      {",13,Sys,Town,Op,-Unpublished-,300,IBN,INA:192.0.2.256", "binkp - 24554", "INA:192.0.2.256"},
      {",14,192.0.256.7,Town,Op,-Unpublished-,300,ITN", "telnet - 23", ""},
  };
  for (const Case& c : cases) {
    NodeLine node;
    ASSERT_TRUE(DecodeLine(c.line, &node)) << c.line;
    EXPECT_EQ(Services(node), c.services) << c.line;
    EXPECT_EQ(Group(node, nodeline::kUnknown), c.unknown) << c.line;
  }
}

TEST(NodeLine, FlagsAreSortedIntoTheirKinds) {
  NodeLine node;
  ASSERT_TRUE(
      DecodeLine(",1,Sys,Town,Op,1-2-3,9600,CM,MO,LO,ICM,V32b,V34,HST,ISDN,X75,V110L,XA,XX,"
                 "MN,GUUCP,TVE,Tae,#02,!09,#23,TZZ,#24,IEM:sysop@example.org,ITX,FAX,U,NC,REC,PING",
                 &node));
  EXPECT_EQ(Group(node, nodeline::kOperating), "CM,MO,LO,ICM");
  EXPECT_EQ(Group(node, nodeline::kModem), "V32b,V34,HST");
  EXPECT_EQ(Group(node, nodeline::kIsdn), "ISDN,X75,V110L");
  EXPECT_EQ(Group(node, nodeline::kFileRequest), "XA,XX");
  EXPECT_EQ(Group(node, nodeline::kCompression), "MN");
  EXPECT_EQ(Group(node, nodeline::kGateway), "GUUCP");
  EXPECT_EQ(Group(node, nodeline::kOnlineTime), "TVE,Tae,#02,!09,#23");
  EXPECT_EQ(Group(node, nodeline::kEmail), "IEM:sysop@example.org,ITX");
  EXPECT_EQ(Group(node, nodeline::kUser), "NC,REC,PING");  // all after U
  EXPECT_EQ(Group(node, nodeline::kUnknown), "TZZ,#24,FAX");
  ASSERT_EQ(nodeline::FlagsOf(node).email, std::vector<std::string>{"sysop@example.org"});
  std::string online;
  const nodeline::Flags flags = nodeline::FlagsOf(node);
  for (const nodeline::Online& o : flags.online) {
    online += o.flag + " " + o.from + "-" + o.to + (o.mail_hour ? " mail" : "") + "; ";
  }
  // The last hour of the day ends at midnight.
  EXPECT_EQ(online,
            "TVE 21:00-04:00; Tae 00:30-04:30; #02 02:00-03:00 mail; !09 09:00-10:00 mail; "
            "#23 23:00-00:00 mail; ");

  // Older lists run the first user flag into the U.
  ASSERT_TRUE(DecodeLine(",2,Sys,Town,Op,1-2-3,9600,CM,UENC,NC", &node));
  EXPECT_EQ(Group(node, nodeline::kUser), "ENC,NC");
  EXPECT_EQ(Group(node, nodeline::kOperating), "CM");
}

TEST(NodeLine, KeywordsFieldsAndTheListHead) {
  struct Case {
    const char* line;
    const char* role;
    const char* listed_as;
  };
  const Case cases[] = {
      {"Zone,2,Eur,B,Ward,32-3-4480880,33600,CM", "zone", ""},
      {"REGION,20,Sweden,SE,Rex,46-1,9600,", "region", ""},
      {"Host,201,Net,Town,Hank,46-31-1,9600,CM", "host", ""},
      {"hub,100,Hub,Town,Hugo,46-31-2,9600,CM", "hub", ""},
      {",101,Node,Town,Mia,46-33-1,9600,CM", "node", ""},
      {"Pvt,148,Node,Town,Mats,-Unpublished-,300,CM", "node", "Pvt"},
      {"HOLD,149,Node,Town,Hal,1-2,300,", "node", "HOLD"},
      {"Down,150,Node,Town,Dan,1-2,300,", "node", "Down"},
      {"Point,12,Node,Town,Pat,1-2,300,", "node", ""},
  };
  for (const Case& c : cases) {
    NodeLine node;
    ASSERT_TRUE(DecodeLine(c.line, &node)) << c.line;
    EXPECT_STREQ(nodeline::RoleName(node.role), c.role) << c.line;
    EXPECT_EQ(node.listed_as, c.listed_as) << c.line;
  }
  NodeLine node;
  ASSERT_TRUE(DecodeLine(
      "Pvt,148,www.fidoreader.com,Goteborg,Mathias_Hermansson,-Unpublished-,300,CM,MO,IBN", &node));
  EXPECT_EQ(node.system, "www.fidoreader.com");
  EXPECT_EQ(node.sysop, "Mathias Hermansson");
  EXPECT_FALSE(node.phone.has_value());
  EXPECT_EQ(node.speed, "300");
  EXPECT_EQ(node.flags, "CM,MO,IBN");
  ASSERT_TRUE(DecodeLine(",1,Short", &node));
  EXPECT_EQ(node.system, "Short");
  EXPECT_EQ(node.flags, "");
  EXPECT_FALSE(DecodeLine(";S comment", &node));

  const nodeline::ListHead head = nodeline::DecodeListHead(
      ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 22374");
  EXPECT_EQ(head.name, "FidoNet Nodelist");
  EXPECT_EQ(head.date_text, "Friday, May 2, 2014");
  EXPECT_EQ(head.date, "2014-05-02");
  EXPECT_EQ(head.day, 122);
  const nodeline::ListHead old = nodeline::DecodeListHead(
      ";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 09509");
  EXPECT_EQ(old.date, "1996-12-27");
  // Each month and day written with two digits, those of two digits too.
  struct Dated {
    const char* line;
    const char* date;
  };
  const Dated dated[] = {
      {";A FidoNet Nodelist for Friday, January 9, 2015 -- Day number 009 : 1", "2015-01-09"},
      {";A FidoNet Nodelist for Friday, September 30, 2016 -- Day number 274 : 1", "2016-09-30"},
      {";A FidoNet Nodelist for Friday, October 4, 2024 -- Day number 278 : 1", "2024-10-04"},
      {";A FidoNet Nodelist for Friday, November 10, 2023 -- Day number 314 : 1", "2023-11-10"},
  };
  for (const Dated& d : dated) EXPECT_EQ(nodeline::DecodeListHead(d.line).date, d.date) << d.line;
  EXPECT_EQ(nodeline::DecodeListHead(";A Fixture nodelist for kelpieview").name, "");
  EXPECT_EQ(
      nodeline::DecodeListHead(";A List for Someday, Smarch 40, 2014 -- Day number 7 : 1").date,
      "");
}

}  // namespace
}  // namespace kelpie::test
