// The translation unit that builds the precompiled headers (see the top CMakeLists.txt).
