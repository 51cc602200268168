// The XML reader's fuzz target run as an ordinary test over a context-menu
// file, every shorter piece of it, copies with one byte changed to each
// byte that means something to the reader, and deep or long hostile inputs:
// nothing may read past its input (the sanitizer build shows it), crash or
// hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Menu()
{
    std::ifstream in(std::string(ZEPH_XML_FIXTURES) + "/menu.xml", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The input in a buffer of its own size, so that a read past it is caught.
void RunTarget(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
}

void RunTarget(const std::string& text) { RunTarget(std::vector<uint8_t>(text.begin(), text.end())); }

TEST(XMLReaderFuzzTarget, EveryPrefixAndEveryChangedByte)
{
    const std::vector<uint8_t> menu = Menu();
    ASSERT_GT(menu.size(), 300u);
    for (size_t n = 0; n <= menu.size(); ++n)
        RunTarget(std::vector<uint8_t>(menu.begin(), menu.begin() + static_cast<std::ptrdiff_t>(n)));
    const uint8_t meaningful[] = {'<', '>', '/', '?', '!', '-', '=', '"', '\'', ' ', 'a', '0', 0, 0xFF};
    for (size_t at = 0; at < menu.size(); ++at) {
        for (uint8_t value : meaningful) {
            std::vector<uint8_t> copy = menu;
            copy[at] = value;
            RunTarget(copy);
        }
    }
}

TEST(XMLReaderFuzzTarget, DeepAndLongInputs)
{
    const std::string opens(20000, '<');
    RunTarget(opens);
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a x='1'><!--c-->t";
    RunTarget(deep);
    std::string tags;
    for (int i = 0; i < 20000; ++i)
        tags += "<b/>";
    RunTarget("<a>" + tags + "</a>");
    RunTarget("<a " + std::string(100000, 'x') + ">" + "</a>");
    RunTarget("<a>" + std::string(100000, ' ') + "</a>");
}

} // namespace
