# Finds the MUMPS sparse direct solver (complex double and single precision)
# installed from Debian's packages and defines the imported target MUMPS::MUMPS.
#
#   MUMPS_USE_MPI OFF  the sequential build (libmumps-seq-dev): libzmumps_seq,
#                      libcmumps_seq, libmumps_common_seq and the library's own
#                      stand-in mpi.h in /usr/include/mumps_seq
#   MUMPS_USE_MPI ON   the MPI build (libmumps-dev), linked with MPI::MPI_C
#                      (find MPI first); the stand-in mpi.h must stay out of sight
include(FindPackageHandleStandardArgs)

find_path(MUMPS_INCLUDE_DIR zmumps_c.h)
if(MUMPS_USE_MPI)
  set(_mumps_package libmumps-dev)
  set(_mumps_setup "scripts/setup.sh --mpi")
  set(_mumps_suffix "")
else()
  set(_mumps_package libmumps-seq-dev)
  set(_mumps_setup "scripts/setup.sh")
  set(_mumps_suffix "_seq")
  find_path(MUMPS_SEQ_INCLUDE_DIR mpi.h PATHS /usr/include/mumps_seq NO_DEFAULT_PATH)
endif()
find_library(MUMPS_ZMUMPS_LIBRARY zmumps${_mumps_suffix})
find_library(MUMPS_CMUMPS_LIBRARY cmumps${_mumps_suffix})
find_library(MUMPS_COMMON_LIBRARY mumps_common${_mumps_suffix})

set(_mumps_required MUMPS_INCLUDE_DIR MUMPS_ZMUMPS_LIBRARY MUMPS_CMUMPS_LIBRARY MUMPS_COMMON_LIBRARY)
if(NOT MUMPS_USE_MPI)
  list(APPEND _mumps_required MUMPS_SEQ_INCLUDE_DIR)
endif()
find_package_handle_standard_args(MUMPS REQUIRED_VARS ${_mumps_required}
  REASON_FAILURE_MESSAGE "install the Debian package ${_mumps_package} (${_mumps_setup} does)")

if(MUMPS_FOUND AND NOT TARGET MUMPS::MUMPS)
  add_library(MUMPS::MUMPS INTERFACE IMPORTED)
  set(_mumps_includes ${MUMPS_INCLUDE_DIR})
  set(_mumps_libraries ${MUMPS_ZMUMPS_LIBRARY} ${MUMPS_CMUMPS_LIBRARY} ${MUMPS_COMMON_LIBRARY})
  if(MUMPS_USE_MPI)
    list(APPEND _mumps_libraries MPI::MPI_C)
  else()
    list(APPEND _mumps_includes ${MUMPS_SEQ_INCLUDE_DIR})
  endif()
  set_target_properties(MUMPS::MUMPS PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_mumps_includes}"
                                                INTERFACE_LINK_LIBRARIES "${_mumps_libraries}")
endif()
