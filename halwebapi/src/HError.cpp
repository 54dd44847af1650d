/*
 * Builds the error reply through the virtual code(), so an override's number is the one sent.
 */
#include "HError.h"

#include "HJson.h"

namespace Halvex {

void HError::toJson(std::string &text) const
{
    Json::Value error(Json::objectValue);
    error["code"] = code();
    error["message"] = m_message;
    Json::Value root(Json::objectValue);
    root["error"] = error;
    text = styledJson(root);
}

} // namespace Halvex
