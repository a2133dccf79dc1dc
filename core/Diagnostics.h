#pragma once

#include <iosfwd>
#include <sstream>
#include <string>

// Where the core's diagnostics go. Readers, extraction, peak finding, the
// smoother, the classifier and the compound database write their progress
// and diagnostic lines to diagnostics(): the sink a DiagnosticsScope gives
// the calling thread, or the error stream (std::cerr) on a thread that has
// none. Nothing here touches the process-wide streams or file descriptors:
// a run that wants its messages elsewhere, or a worker thread that must hold
// its messages until their turn, binds a sink of its own for a while.
std::ostream& diagnostics();

// Binds a sink to the calling thread for the scope's lifetime; scopes nest,
// and the previous sink comes back when the scope ends. The sink must outlive
// the scope and is written by this thread only while it is bound (a sink
// shared by several threads must be safe for that, as std::cerr is).
class DiagnosticsScope {
public:
    explicit DiagnosticsScope(std::ostream& sink);
    ~DiagnosticsScope();
    DiagnosticsScope(const DiagnosticsScope&) = delete;
    DiagnosticsScope& operator=(const DiagnosticsScope&) = delete;

private:
    std::ostream* previous;
};

// Messages one piece of work writes on a worker thread, held until they can
// be written in their place. It formats numbers as the stream it was made
// from did (precision, flags, locale), so held text reads exactly as text
// written to that stream at once; it is tied to no other stream.
class HeldDiagnostics {
public:
    // Formats like format; copy the format on the thread that owns that
    // stream, before the workers start
    explicit HeldDiagnostics(const std::ios& format);
    HeldDiagnostics(HeldDiagnostics&&) = default;
    HeldDiagnostics& operator=(HeldDiagnostics&&) = default;

    std::ostream& stream() { return text; }
    std::string str() const { return text.str(); }
    // Writes the held text to out, flushed, and empties it
    void writeTo(std::ostream& out);

private:
    std::ostringstream text;
};
