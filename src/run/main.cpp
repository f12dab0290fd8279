// varsweep: deletes the saved-variable files of add-ons that are no longer
// installed, and nothing else. The run itself is in varsweep.cpp.

#include "fs/process.h"
#include "run/varsweep.h"

int main(int argc, char** argv)
{
    start_console();
    return varsweep_main(argc, argv);
}
