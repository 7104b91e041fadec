# SQLite with its recover and dbdata extensions, as the static library
# lw_sqlite3, built from the amalgamation that scripts/sqlite makes of Debian's
# own sqlite3 source. SQLite's files are not ours: they are compiled optimised
# and without our warnings and sanitizers.
set(LW_SQLITE_DIR "" CACHE PATH "Folder of the SQLite amalgamation made by scripts/sqlite")
if(NOT LW_SQLITE_DIR)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/sqlite
    OUTPUT_VARIABLE lw_sqlite_out RESULT_VARIABLE lw_sqlite_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT lw_sqlite_rc EQUAL 0)
    message(FATAL_ERROR "scripts/sqlite could not build SQLite from Debian's source; "
      "run it by hand to see why, or pass -DLW_SQLITE_DIR=<folder it printed>")
  endif()
  string(REGEX REPLACE ".*\n" "" lw_sqlite_out "${lw_sqlite_out}")
  set(LW_SQLITE_DIR "${lw_sqlite_out}" CACHE PATH
    "Folder of the SQLite amalgamation made by scripts/sqlite" FORCE)
endif()
foreach(file sqlite3.c sqlite3.h ext/recover/sqlite3recover.c ext/recover/sqlite3recover.h
        ext/recover/dbdata.c)
  if(NOT EXISTS "${LW_SQLITE_DIR}/${file}")
    message(FATAL_ERROR "LW_SQLITE_DIR=${LW_SQLITE_DIR} has no ${file}; run scripts/sqlite")
  endif()
endforeach()
message(STATUS "SQLite amalgamation: ${LW_SQLITE_DIR}")

add_library(lw_sqlite3 STATIC
  ${LW_SQLITE_DIR}/sqlite3.c
  ${LW_SQLITE_DIR}/ext/recover/sqlite3recover.c
  ${LW_SQLITE_DIR}/ext/recover/dbdata.c)
# Replaces the folder's options (warnings, sanitizers, fuzzer coverage).
set_target_properties(lw_sqlite3 PROPERTIES COMPILE_OPTIONS "-w;-O2;-fno-strict-aliasing")
# What Debian's configure finds on this platform, and the limit Debian's build raises for
# statements that meet another process's schema change. Without HAVE_USLEEP the busy
# handler sleeps in whole seconds, so a lock of a few milliseconds held by another process
# would delay a statement by a second.
set(lw_sqlite_platform
  HAVE_USLEEP=1 HAVE_FDATASYNC=1 HAVE_GMTIME_R=1 HAVE_LOCALTIME_R=1 HAVE_ISNAN=1
  HAVE_MALLOC_H=1 HAVE_MALLOC_USABLE_SIZE=1 HAVE_STRCHRNUL=1 HAVE_UTIME=1
  HAVE_PREAD=1 HAVE_PWRITE=1 HAVE_PREAD64=1 HAVE_PWRITE64=1
  SQLITE_MAX_SCHEMA_RETRY=25)
set_source_files_properties(${LW_SQLITE_DIR}/sqlite3.c PROPERTIES
  COMPILE_DEFINITIONS "SQLITE_ENABLE_DBPAGE_VTAB;SQLITE_THREADSAFE=1;${lw_sqlite_platform}")
# Without SQLITE_CORE the extensions build as loadable ones and reach SQLite
# through an API table that nobody passes.
set_source_files_properties(
  ${LW_SQLITE_DIR}/ext/recover/sqlite3recover.c
  ${LW_SQLITE_DIR}/ext/recover/dbdata.c
  PROPERTIES COMPILE_DEFINITIONS "SQLITE_CORE;SQLITE_ENABLE_DBPAGE_VTAB;${lw_sqlite_platform}")
target_include_directories(lw_sqlite3 SYSTEM PUBLIC ${LW_SQLITE_DIR} ${LW_SQLITE_DIR}/ext/recover)
target_link_libraries(lw_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
