#pragma once
// The text of the versions dialog: the driver software compiled into this
// program, and the outside libraries the library loaded, each with its
// version or "not available".
#include <string>

class Lyn36Library;

// Four lines, each ended by LF:
//   zorek_lyn36: 3.10-<build id>
//   libftd2xx.so: <version>
//   libzorek_ox9162.so: <version>
//   libzorek_ox952.so: <version>
std::string versions_text(Lyn36Library& library);
