# cpack's script before and after each package. Before: an archive (.tar.gz, .zip)
# gets a SHA256SUMS of its files at its top. After: the archive is written again with
# its files in sorted order (cpack takes them in the file system's order, which differs
# from one machine to another), and SHA256SUMS beside the packages has a line for each
# package of this version in the folder, for `sha256sum -c`.

# Writes "HASH  NAME" lines, sorted by name, of FOLDER's files NAMES into FOLDER/SHA256SUMS.
function(dotwright_write_sums folder)
  set(names ${ARGN})
  list(SORT names)
  set(text "")
  foreach(name IN LISTS names)
    file(SHA256 ${folder}/${name} hash)
    string(APPEND text "${hash}  ${name}\n")
  endforeach()
  file(WRITE ${folder}/SHA256SUMS "${text}")
endfunction()

if(NOT CPACK_PACKAGE_FILES)
  # Before packing: the staged folder, as the archive holds it.
  if(CPACK_GENERATOR MATCHES "^(TGZ|TXZ|TBZ2|TZST|ZIP|7Z)$")
    file(GLOB_RECURSE names RELATIVE ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
    list(REMOVE_ITEM names SHA256SUMS)
    dotwright_write_sums(${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${names})
  endif()
else()
  if(CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
    get_filename_component(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY} NAME)
    get_filename_component(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY} DIRECTORY)
    file(GLOB_RECURSE names RELATIVE ${staged} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
    list(SORT names)
    list(JOIN names "\n" list)
    file(WRITE ${staged}/sorted-files.txt "${list}\n")
    file(REMOVE ${CPACK_PACKAGE_FILES})
    if(CPACK_GENERATOR STREQUAL "TGZ")
      string(TIMESTAMP date "%Y-%m-%d %H:%M:%S UTC" UTC)
      execute_process(COMMAND ${CPACK_DOTWRIGHT_CMAKE} -E tar czf ${CPACK_PACKAGE_FILES} --format=gnutar
          "--mtime=${date}" --files-from=${staged}/sorted-files.txt
        WORKING_DIRECTORY ${staged} COMMAND_ERROR_IS_FATAL ANY)
    elseif(CPACK_DOTWRIGHT_PYTHON)
      # libarchive's .zip holds each file's access and change times, and a local date.
      execute_process(COMMAND ${CPACK_DOTWRIGHT_PYTHON} ${CPACK_DOTWRIGHT_SOURCE_DIR}/cmake/write_zip.py
          ${CPACK_PACKAGE_FILES} ${staged} ${staged}/sorted-files.txt $ENV{SOURCE_DATE_EPOCH}
        COMMAND_ERROR_IS_FATAL ANY)
    else()
      message(WARNING "Python 3 not found: the .zip is written by libarchive, with its files' access and change times, so two builds differ")
      string(TIMESTAMP date "%Y-%m-%d %H:%M:%S UTC" UTC)
      execute_process(COMMAND ${CPACK_DOTWRIGHT_CMAKE} -E tar cf ${CPACK_PACKAGE_FILES} --format=zip
          "--mtime=${date}" --files-from=${staged}/sorted-files.txt
        WORKING_DIRECTORY ${staged} COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()

  # After packing, before cpack copies the packages out of its work folder: this run's
  # packages there, and the others of this version already in the output folder.
  set(out ${CPACK_PACKAGE_DIRECTORY})
  set(text "")
  set(names "")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    file(SHA256 ${package} hash)
    list(APPEND names ${name})
    list(APPEND lines "${name}  ${hash}")
  endforeach()
  file(GLOB others RELATIVE ${out}
    ${out}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_*.deb
    ${out}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-*.tar.gz
    ${out}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-*.zip)
  foreach(name IN LISTS others)
    if(NOT name IN_LIST names)
      file(SHA256 ${out}/${name} hash)
      list(APPEND lines "${name}  ${hash}")
    endif()
  endforeach()
  list(SORT lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(.*)  (.*)$" "\\2  \\1" line "${line}")
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${out}/SHA256SUMS "${text}")
endif()
