# Which DLLs the Windows kit leaves out when it gathers the program's runtime
# dependencies. CMake lower-cases a DLL's name before matching (names are
# case-insensitive on Windows), so the patterns are lower-case.
set(VDOCX_DLL_PRE_EXCLUDE
  "^api-ms-.*"  # API sets: the system resolves them
  "^ext-ms-.*"
  "^qt6.*"  # Qt's own, deployed by windeployqt with their plugins
)
set(VDOCX_DLL_POST_EXCLUDE
  ".*[Ss]ystem32/.*"  # the folder keeps its case; Windows' own libraries
  ".*[Ss]ys[Ww][Oo][Ww]64/.*"
)
