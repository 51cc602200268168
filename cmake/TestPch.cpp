// The program that owns the test programs' shared precompiled header.
int main() { return 0; }
