// varsweep: deletes the saved-variable files of add-ons that are no longer
// installed, and nothing else. The run itself is in varsweep.cpp.

#include "run/varsweep.h"

int main(int argc, char** argv)
{
    return varsweep_main(argc, argv);
}
