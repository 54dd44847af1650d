#include "HJson.h"

// The classic reader and styled writer give the host its wire format.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

namespace Halvex {

std::string styledJson(const Json::Value &value)
{
    Json::StyledWriter writer;
    return writer.write(value);
}

bool parseJson(const std::string &text, Json::Value &value)
{
    Json::Reader reader;
    return reader.parse(text, value);
}

} // namespace Halvex
