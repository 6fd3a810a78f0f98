// Files that are not complete yet and must not outlive a process told to stop (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT): their names are kept where a signal handler can reach them, and a set of renames that must
// happen whole runs with those signals held back until it is done or undone.
#pragma once

#include <string>

namespace readraw {

// While one lives, SIGTERM, SIGINT, SIGHUP and SIGQUIT remove the files named through Unfinished before the
// process ends as it would have. A host that handles or ignores these signals itself keeps its own handling.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// A file, named in a folder held open, that is removed when the process is told to stop before Release.
class Unfinished {
public:
    Unfinished() = default;
    ~Unfinished() { Release(); }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    Unfinished(Unfinished&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    Unfinished& operator=(Unfinished&& other) noexcept;

    // The name in the folder of dirFd, which stays open while the file is held. False when no room is left
    // or the name is too long: the file is then only removed by a later run.
    bool Hold(int dirFd, const std::string& name);
    void Release();

private:
    int slot_ = -1;
};

// Holds those signals back for a short piece of work: a signal that comes meanwhile is noted, and
// Stopped() tells the work to undo itself; the signal takes effect when the last holder ends.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    static bool Stopped();
};

} // namespace readraw
