// Entry point of the zolt command-line encoder.
int main() { return 0; }
