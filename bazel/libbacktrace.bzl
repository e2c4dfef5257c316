"""libbacktrace from the C++ compiler's private folder, where GCC keeps it."""

def _gcc_libbacktrace_impl(repository_ctx):
    compiler = repository_ctx.os.environ.get("CXX", "g++")
    found = repository_ctx.execute([compiler, "-print-file-name=libbacktrace.a"])
    library = found.stdout.strip()
    if found.return_code != 0 or not library.startswith("/"):
        fail("libbacktrace.a not found next to %s: %s" % (compiler, found.stderr))
    folder = library.rpartition("/")[0]
    repository_ctx.symlink(library, "libbacktrace.a")
    repository_ctx.symlink(folder + "/include/backtrace.h", "include/backtrace.h")
    repository_ctx.symlink(folder + "/include/backtrace-supported.h", "include/backtrace-supported.h")
    repository_ctx.file("BUILD", """
cc_library(
    name = "libbacktrace",
    srcs = ["libbacktrace.a"],
    hdrs = glob(["include/*.h"]),
    includes = ["include"],
    visibility = ["//visibility:public"],
)
""")

gcc_libbacktrace = repository_rule(
    implementation = _gcc_libbacktrace_impl,
    environ = ["CXX"],
    local = True,
)
