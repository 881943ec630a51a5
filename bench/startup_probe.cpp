// The program as shipped, but ending once its main window has been painted for the first
// time: what bench_startup starts and times.
#include "app/Program.h"

int main(int argc, char *argv[])
{
    return runVantrel(argc, argv, {.exitWhenShown = true});
}
