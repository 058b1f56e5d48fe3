// Two small lists shaped as real ones, for the lookups of a node's record:
// a zone with a net under the Zone line directly, a region, a net with Hub
// lines and one without, Pvt, Hold and Down lines, every internet form a
// binkd line is made of; and a second list in another zone.
#pragma once

#include <string>

namespace kelpie::test {

inline std::string RecordListOne() {
  return ";A Testnet Nodelist for Friday, May 2, 2014 -- Day number 122 : 12345\r\n"
         ";S Test list\r\n"
         "Zone,2,Europe,Brussels,Zed_Coord,32-1-1,33600,CM,IBN,INA:zone2.example.org\r\n"
         ",1,Zone_Indep,Gent,Ann_Indep,32-1-2,9600,CM\r\n"
         "Region,20,Sweden,SE,Rex_Region,46-1-1,9600,CM,U,RC\r\n"
         "Host,201,Goteborg_Net,Goteborg,Hank_Host,46-31-1,9600,CM,IBN,INA:net201.example.se,U,"
         "NC\r\n"
         "Hub,100,Hub_West,Goteborg,Hugo_Hub,46-31-2,9600,CM,IBN:hub.example.se:24555\r\n"
         ",101,Moscow_BBS,Boras,Mia_Node,46-33-1,9600,CM,V34,TVE\r\n"
         "Pvt,148,www.fidoreader.example,Goteborg,Mats_Pvt,-Unpublished-,300,CM,MO,IBN\r\n"
         "Down,150,Down_Site,Goteborg,Dan_Down,46-31-9,9600,IBN,INA:down.example.se\r\n"
         "Hub,200,Hub_East,Alingsas,Hedda_Hub,46-322-1,9600,CM\r\n"
         ",201,Plain_BBS,Alingsas,Per_Plain,46-322-2,9600,XA,ITN:telnet.example.se:2323,"
         "IBN:[2001:db8::7]\r\n"
         "Hold,202,Held_BBS,Alingsas,Hal_Hold,46-322-3,9600,CM,IBN:held.example.se\r\n"
         ",5,Early,Alingsas,Eve,46-322-4,9600,CM\r\n"
         "Host,202,Stockholm_Net,Stockholm,Sten_Host,46-8-1,9600,CM\r\n"
         ",1,Ice_BBS,Stockholm,Ingrid_Ice,46-8-2,9600,CM,IBN,IBN:alt.example.se,IBN:10.0.0.1:"
         "99999\r\n"
         ",2,Quiet_BBS,Stockholm,Quinn_Quiet,46-8-3,9600,IBN\r\n"
         "\x1a";
}

inline std::string RecordListTwo() {
  return ";A Othernet Nodelist for Friday, May 2, 2014 -- Day number 122 : 1\r\n"
         "Zone,1,North_America,Boise_ID,Zoe_Zone,1-208-1,9600,CM\r\n"
         "Host,100,Idaho_Net,Moscow_ID,Max_Host,1-208-2,9600,CM\r\n"
         ",1,Palouse,Pullman_WA,Phil_Moscowitz,1-208-555-0199,9600,IBN:palouse.example.com\r\n"
         "\x1a";
}

}  // namespace kelpie::test
