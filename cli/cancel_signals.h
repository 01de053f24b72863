// SIGHUP, SIGINT and SIGTERM as a request to cancel: the work in progress stops at its
// next safe point, and the program then ends as the signal would have ended it.
#pragma once

/// When a cancelling signal is a request to cancel.
enum class CancelScope {
  /// Always: a run that works through its files without waiting for anyone (convert).
  wholeRun,
  /// While a file's conversion is under way (see ConversionUnderway in
  /// convert/cancel.h): the dialogue, which waits for its user between files. A signal
  /// between files ends the program at once, by the action the signal had before (the
  /// terminal's, which puts it back, or the default).
  eachConversion,
};

/// From now on the three signals request a cancel (see convert/cancel.h) instead of
/// ending the process at once, within `scope`. A signal that was ignored when this is
/// called stays ignored (nohup and the like asked for that). A run that a signal
/// cancelled ends by that signal however it ends: a process that calls exit() after one
/// (the dialogue's console ends the program that way) is ended by EndBySignal instead.
void CatchCancelSignals(CancelScope scope = CancelScope::wholeRun);

/// The first cancelling signal that arrived, or 0.
int CancelSignal();

/// Takes signalNumber as if it had arrived here: a cancel is requested and, unless a
/// signal came first, the run ends by this one (a worker process that one reached
/// passes it on to the run).
void CancelAsBySignal(int signalNumber);

/// Ends the process as the signal `signalNumber` does: its default action restored,
/// standard output and error flushed, the signal raised again, so that the parent sees
/// death by that signal (128 + its number in a shell).
[[noreturn]] void EndBySignal(int signalNumber);
