// waymark: the walk-through viewer. Its configuration is the ".xml" file
// beside the program (waymark.xml).
#include "host/ui/HostMain.h"

int main() { return waymark::HostMain(); }
