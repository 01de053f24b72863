// SIGHUP, SIGINT and SIGTERM as a request to cancel: the work in progress stops at its
// next safe point, and the program then ends as the signal would have ended it.
#pragma once

/// From now on the three signals request a cancel (see convert/cancel.h) instead of
/// ending the process at once. A signal that was ignored when this is called stays
/// ignored (nohup and the like asked for that).
void CatchCancelSignals();

/// The first cancelling signal that arrived, or 0.
int CancelSignal();

/// Ends the process as the signal `signalNumber` does: its default action restored,
/// standard output and error flushed, the signal raised again, so that the parent sees
/// death by that signal (128 + its number in a shell).
[[noreturn]] void EndBySignal(int signalNumber);
