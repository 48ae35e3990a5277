// One running game per user: a local socket in the user's runtime directory.
// A second start asks the first to come forward and ends.
#pragma once

enum class InstanceClaim {
    First,   // this is the only game running: it now listens for later starts
    Second,  // another game runs and was asked to come forward
    Unknown, // no socket could be made: run without the rule
};

InstanceClaim claimInstance();
// True once for each later start that asked this game to come forward.
bool instanceRaiseRequested();
void releaseInstance();
