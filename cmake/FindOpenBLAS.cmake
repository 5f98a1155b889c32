# Finds OpenBLAS installed from Debian's libopenblas-dev (its cblas.h and
# libopenblas) and defines the imported target OpenBLAS::OpenBLAS. The
# programs reach the BLAS through the solver library (its sparse factors and
# the products of tall blocks of solver/dense_blocks.hpp); only the speed
# benchmark calls it directly (the machine's matrix-multiply rate).
include(FindPackageHandleStandardArgs)
find_path(OpenBLAS_INCLUDE_DIR cblas.h PATH_SUFFIXES x86_64-linux-gnu/openblas-pthread openblas)
find_library(OpenBLAS_LIBRARY openblas)
find_package_handle_standard_args(OpenBLAS REQUIRED_VARS OpenBLAS_INCLUDE_DIR OpenBLAS_LIBRARY
  REASON_FAILURE_MESSAGE "install the Debian package libopenblas-dev (scripts/setup.sh does)")
if(OpenBLAS_FOUND AND NOT TARGET OpenBLAS::OpenBLAS)
  add_library(OpenBLAS::OpenBLAS UNKNOWN IMPORTED)
  set_target_properties(OpenBLAS::OpenBLAS PROPERTIES IMPORTED_LOCATION "${OpenBLAS_LIBRARY}"
                                                      INTERFACE_INCLUDE_DIRECTORIES "${OpenBLAS_INCLUDE_DIR}")
endif()
