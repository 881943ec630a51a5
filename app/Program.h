#pragma once

// How a build of the program runs; the shipped program runs with the defaults.
struct ProgramOptions
{
    // Ends the program (exit status 0) once its main window has been painted for the first
    // time: the start-up benchmark's build of the program times start-up with it.
    bool exitWhenShown = false;
};

// The program: its services, the engine, the main window and the event loop. Returns the
// exit status.
int runVantrel(int argc, char *argv[], ProgramOptions options = {});
