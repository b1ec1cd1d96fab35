// quenda-makedisc: writes a CUE/BIN audio disc image (and optionally a cdrdao .toc for the same
// .bin). Without options it writes the demo disc. See MakeDisc.h.

#include "tools/MakeDisc.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << quenda::makedisc::Usage;
        return 0;
    }
    std::string error;
    const int status = quenda::makedisc::WriteDisc(arguments, error);
    if (status != 0)
        std::cerr << "quenda-makedisc: " << error << '\n' << (status == 2 ? quenda::makedisc::Usage : "");
    return status;
}
