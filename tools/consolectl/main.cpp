// main.cpp: consolectl, the administrator's command-line tool.
int main() { return 0; }
