// The PE reader of the shipped scripts on any bytes: the version resource as
// "tools/pe_version_info.py" prints it and the icon group as "scripts/icon_extractor.py"
// reads it (the extractor shares the version script's reader). An executable is any file
// of a bottle, so a Windows program can hand the scripts any bytes. The scripts run in an
// embedded Python (fuzz_pereader.py drives them); a Python exception that the scripts' own
// main functions would not catch, which would end a script in a traceback instead of its
// one-line reason, is a finding and stops the run.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef KWB_FUZZ_COVERAGE
// The fuzzer sees no inside of the Python code by itself: each pair of consecutive lines
// the scripts run is hashed into one of these counters, which libFuzzer reads beside its
// own, so that an input taking a new path through the scripts is kept.
__attribute__((section("__libfuzzer_extra_counters"))) static uint8_t scriptEdges[1 << 16];
#endif

namespace {

PyObject *hit(PyObject *, PyObject *edge)
{
#ifdef KWB_FUZZ_COVERAGE
    const unsigned long value = PyLong_AsUnsignedLongMask(edge);
    uint8_t &counter = scriptEdges[value & (sizeof scriptEdges - 1)];
    if (counter < 255)
        ++counter;
#else
    (void)edge;
#endif
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {{"hit", hit, METH_O, nullptr}, {nullptr, nullptr, 0, nullptr}};
PyModuleDef module = {PyModuleDef_HEAD_INIT, "_kwbfuzz", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

PyObject *makeModule()
{
    return PyModule_Create(&module);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_pereader: %s\n", what);
    if (PyErr_Occurred())
        PyErr_Print();
    std::fflush(stderr);
    std::abort();
}

// The harness's run(data), made once: an isolated interpreter (no user site, no
// environment variables), the shipped scripts imported from the source tree.
PyObject *harness()
{
    PyImport_AppendInittab("_kwbfuzz", makeModule);
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    config.write_bytecode = 0;
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        fail("the embedded Python does not start");
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *share = PyUnicode_FromString(KWB_SHARE_SOURCE_DIR);
    PyDict_SetItemString(globals, "SHARE_DIR", share);
    Py_DECREF(share);
#ifdef KWB_FUZZ_COVERAGE
    PyDict_SetItemString(globals, "TRACE", Py_True);
#else
    PyDict_SetItemString(globals, "TRACE", Py_False);
#endif
    FILE *file = std::fopen(KWB_FUZZ_HARNESS, "r");
    if (!file)
        fail("cannot read " KWB_FUZZ_HARNESS);
    PyObject *done = PyRun_FileEx(file, KWB_FUZZ_HARNESS, Py_file_input, globals, globals, 1);
    if (!done)
        fail("the harness does not load");
    Py_DECREF(done);
    PyObject *run = PyDict_GetItemString(globals, "run");
    if (!run)
        fail("the harness has no run()");
    Py_INCREF(run);
    return run;
}

} // namespace

// The embedded interpreter keeps its objects until the process ends; they are not this
// program's leaks (a build with the leak checker would report them at exit).
extern "C" const char *__lsan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static PyObject *const run = harness();
    PyObject *bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(data), Py_ssize_t(size));
    if (!bytes)
        fail("out of memory");
    PyObject *result = PyObject_CallOneArg(run, bytes);
    Py_DECREF(bytes);
    if (!result)
        fail("the scripts failed on this input");
    Py_DECREF(result);
    return 0;
}
