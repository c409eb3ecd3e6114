// The signals a run answers.
//
//  - SIGPIPE and SIGXFSZ are ignored: a console that went away, or a map past the file-size
//    limit, makes the write fail (EPIPE, EFBIG), and the run reports that as it reports any
//    failed write.
//  - SIGTERM, SIGINT and SIGHUP remove the temporary files of the map write that have a name,
//    and then end the process as the signal would have; a signal that was ignored when the
//    process started (nohup) stays ignored.
#pragma once

namespace drvlist {

void set_up_signals();

// The temporary files that the ending signals remove, one in each of two slots (the new map,
// the backup): `name` in the folder open at folder_fd. The name must stay valid until
// forget_temporary_file.
void note_temporary_file(int slot, int folder_fd, const char* name);
void forget_temporary_file(int slot);

// Holds the ending signals back, or lets them act again.
void hold_ending_signals(bool held);

// Holds the ending signals back while it lives: a map written in place is written whole.
struct HeldSignals {
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

}  // namespace drvlist
