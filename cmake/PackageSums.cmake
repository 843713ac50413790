# cpack's script before and after each package. Before: an archive (.tar.gz, .zip)
# gets a SHA256SUMS of its files at its top. After: SHA256SUMS beside the packages,
# a line for each package of this version in the folder, for `sha256sum -c`.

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
  # After packing: this run's packages and the others of this version made before.
  set(names "")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(folder ${package} DIRECTORY)
    get_filename_component(name ${package} NAME)
    list(APPEND names ${name})
  endforeach()
  file(GLOB others RELATIVE ${folder}
    ${folder}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_*.deb
    ${folder}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-*.tar.gz
    ${folder}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-*.zip)
  list(APPEND names ${others})
  list(REMOVE_DUPLICATES names)
  dotwright_write_sums(${folder} ${names})
endif()
