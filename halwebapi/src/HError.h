// Errors of the command host. Each one reaches the client as the error object
// { "error": { "code": ..., "message": ... } }.
#pragma once

#include <exception>
#include <string>

namespace Halvex {

// Base of the host's errors, pairing a numeric code for the client with a readable message.
// Catching HError covers each of the specific classes below.
class HError : public std::exception {
public:
    HError(int code, std::string message) : m_code(code), m_message(std::move(message)) {}
    // An error raised without a code of its own is reported as 1000.
    explicit HError(std::string message) : HError(1000, std::move(message)) {}
    ~HError() override = default;

    // The pointer belongs to this object and is valid only while the error lives.
    const char *what() const noexcept override { return m_message.c_str(); }
    virtual int code() const { return m_code; }
    virtual void toJson(std::string &text) const;

private:
    int m_code;
    std::string m_message;
};

// Defines an error class whose type fixes its code, so throwing HErrorParam("x") reports 300 and a
// handler can still catch that one kind.
#define HALVEX_ERROR_CLASS(name, number)                                        \
    class name : public HError {                                                \
    public:                                                                     \
        explicit name(std::string message) : HError(number, std::move(message)) {} \
    };

// Clients see these numbers in the reply, so changing one changes the interface.
HALVEX_ERROR_CLASS(HErrorLibrary, 100)
HALVEX_ERROR_CLASS(HErrorLibraryInvalid, 101)
HALVEX_ERROR_CLASS(HErrorFunctionInvalid, 201)
HALVEX_ERROR_CLASS(HErrorParam, 300)
HALVEX_ERROR_CLASS(HErrorParamTypeInvalid, 301)
HALVEX_ERROR_CLASS(HErrorParamDirInvalid, 302)
HALVEX_ERROR_CLASS(HErrorParamSizeInvalid, 306)
HALVEX_ERROR_CLASS(HErrorURLInvalid, 400)
HALVEX_ERROR_CLASS(HErrorPortCouldNotOpen, 401)
HALVEX_ERROR_CLASS(HErrorPortIsOpened, 403)
HALVEX_ERROR_CLASS(HErrorCommandNotFound, 404)
HALVEX_ERROR_CLASS(HErrorJsonInvalid, 407)
HALVEX_ERROR_CLASS(HErrorInternal, 600)

#undef HALVEX_ERROR_CLASS

} // namespace Halvex
