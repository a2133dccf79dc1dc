#include "Diagnostics.h"

#include <iostream>

namespace {

// This thread's sink; null: the error stream
thread_local std::ostream* boundSink = nullptr;

}  // namespace

std::ostream& diagnostics() { return boundSink ? *boundSink : std::cerr; }

DiagnosticsScope::DiagnosticsScope(std::ostream& sink) : previous(boundSink) { boundSink = &sink; }

DiagnosticsScope::~DiagnosticsScope() { boundSink = previous; }

HeldDiagnostics::HeldDiagnostics(const std::ios& format) {
    text.copyfmt(format);
    // copyfmt takes the tie too: std::cerr is tied to std::cout, and a held
    // text on a worker thread must not flush a stream the run's thread owns.
    text.tie(nullptr);
    text.exceptions(std::ios::goodbit);
    text.clear();
}

void HeldDiagnostics::writeTo(std::ostream& out) {
    const std::string held = text.str();
    if (held.empty()) return;
    out.write(held.data(), static_cast<std::streamsize>(held.size()));
    out.flush();
    text.str(std::string());
}
