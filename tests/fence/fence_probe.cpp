// Names one header of the library's internals from the tools' side of the
// fence; the test passes when the compiler cannot find it.
#include TALVEN_PROBE_HEADER

int main()
{
    return 0;
}
