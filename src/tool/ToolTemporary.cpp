#include "ToolTemporary.h"

#include <stdlib.h>

#include <cstdlib>
#include <vector>

std::string MakeTemporaryDirectory(const char* stem, std::string* asked) {
    const char* tmp = std::getenv("TMPDIR");
    *asked = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
    std::vector<char> name(asked->begin(), asked->end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return std::string();
    return name.data();
}
