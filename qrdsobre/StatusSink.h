#pragma once
// Where the worker's progress goes: the dialog's list box and OK button, or a
// test's record of them.
#include <string>

namespace qrd {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void ShowLine(const std::string& text) = 0;  // code page 1252
    virtual void EnableOk(bool enable) = 0;
};

// Logs ">> [text]" and shows the line.
void AddStatusLine(StatusSink& sink, const std::string& text);

} // namespace qrd
