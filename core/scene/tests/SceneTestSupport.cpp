/*
 * Reads a whole file as raw bytes; a file that cannot be opened gives an empty vector.
 */
#include "SceneTestSupport.h"

#include <fstream>
#include <iterator>

namespace scenetest {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace scenetest
