/*
 * Cuts a command's argument text into its words.
 */
#include "HCommand.h"

namespace Halvex {

std::vector<std::string> split(const std::string &text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        // Stepping past a trailing delimiter reaches the end of the text, so "a b " gives only "a"
        // and "b".
        start = end + 1;
    }
    return pieces;
}

} // namespace Halvex
