// Built into every executable of the sanitizer build, so the options hold also
// where ctest does not set the environment (test discovery, the program
// started by a test): any report ends the run with a failure.
extern "C" const char *__asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:"
           "detect_stack_use_after_return=1:check_initialization_order=1";
}

extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Leaks inside system libraries only, none in the program's own code.
extern "C" const char *__lsan_default_suppressions()
{
    return
        // fontconfig keeps its configuration and font caches until the process ends.
        "leak:libfontconfig.so\n"
        // libpulse's allocations that SDL's PulseAudio driver never frees (the
        // names of the default devices it was told), and that the stack of a
        // library built without frame pointers cannot trace further.
        "leak:libpulse.so\n";
}
