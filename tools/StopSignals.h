#pragma once
// How a tool ends on a signal that asks it to stop, or whose default action
// would end it with its work cut short: SIGINT (Ctrl-C), SIGTERM, SIGHUP,
// SIGQUIT (Ctrl-backslash), SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU (a soft CPU
// time limit), SIGVTALRM and SIGPROF. It removes the temporary files of the
// outputs it has not finished (files/OutputFile.h), ends and waits for the
// child processes it started, writes one line on standard
// error that names every output on disk and every one it did not write
// ("voxtrel-editor-snapshot: stopped by SIGTERM; 'x.png' was not written;
// 'p.voxtrelpreset' was written"), and then ends as the signal would (exit
// status 128 + N for a shell), also when that line cannot be written (a
// standard error whose reader has gone: the SIGPIPE of that write is
// blocked). A signal the tool was started ignoring (nohup, a background job,
// a parent that ignores SIGPIPE) stays ignored. SIGXFSZ is ignored, so that a
// file-size limit fails a write (EFBIG) instead of ending the tool with its
// file left.
//
// The stop signals are blocked in every thread of the tool (the plug-in a
// tool plays has threads of its own, which inherit the mask) and taken by one
// thread of this file, which acts only while no output is being published: a
// stop during a publish waits for it to end, so the message is true. A
// signal sent twice (timeout signals the process and its group) acts once.
// A SIGPIPE the kernel raises for the tool's own write to a pipe nobody reads
// stays with the thread that wrote, blocked: that write fails with EPIPE and
// is reported as a failed write (tools/StandardOutput.h).
//
// Only the tools use this: the plug-in never touches a host's signals.

#include <sys/types.h>

namespace stop_signals {

// [main] First thing in a tool's main, before any other thread starts.
// `tool` names the tool in the line and in the temporary files' names.
void Install(const char* tool);

// Holds off a stop for its lifetime (the stop acts once it ends), around work
// a stop must not cut in two: a child started and not yet recorded. [any]
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// A child process a stop ends (SIGTERM) and waits for; call both under a
// Hold, RemoveChild before the child is reaped. Nothing happens without
// Install (a test's process). [any]
void AddChild(pid_t child);
void RemoveChild(pid_t child);

// [any] In a child made with fork(): its stop signals back to their defaults
// and unblocked, so that a stop (Ctrl-C reaches the whole process group)
// ends it too.
void ResetInChild();

}  // namespace stop_signals
