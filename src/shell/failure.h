#pragma once

#include "media/error.h"

#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// The caption of every error box.
inline constexpr char application_title[] = "TONAVELLE ABSOLUE";

// Adds a final "." when the last character sorts after "." (letters, digits).
QString with_full_stop(const QString &message);

// Shows the message to the user; by default a critical box with one OK button.
void report_failure(const QString &message);

// Tests swap the box for a recorder; returns the previous sink.
using FailureSink = std::function<void(const QString &)>;
FailureSink set_failure_sink(FailureSink sink);

// The user's message for a failure that is not a media error: memory that ran
// out, or a fault of the program itself. The program goes on after it.
QString unexpected_failure_text(const std::exception *failure);

// Runs one event handler; a failure ends it at the failing step and is reported.
// Nothing escapes: an exception crossing Qt's event loop would end the program.
template <class Handler>
void run_guarded(Handler &&handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const MediaError &failure) {
        report_failure(failure.message());
    } catch (const std::exception &failure) {
        report_failure(unexpected_failure_text(&failure));
    } catch (...) {
        report_failure(unexpected_failure_text(nullptr));
    }
}

// Calls the handler with the signal's arguments, or with none when it takes none.
template <class Handler, class... Args>
void call_handler(const Handler &handler, Args &&...args)
{
    if constexpr (std::is_invocable_v<const Handler &, Args...>)
        handler(std::forward<Args>(args)...);
    else
        handler();
}

// Wraps a handler for connecting to a signal, so no failure crosses the event loop.
template <class Handler>
auto guarded(Handler handler)
{
    return [handler = std::move(handler)](auto &&...args) -> void
               requires(std::is_invocable_v<const Handler &, decltype(args)...> || std::is_invocable_v<const Handler &>)
    { run_guarded([&] { call_handler(handler, std::forward<decltype(args)>(args)...); }); };
}
