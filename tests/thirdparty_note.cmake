# What configure says when a display library's sources are not there to build, so that
# its tests skip: what to set and where the sources come from, never an empty path.
#   library: its name in the line ("Adafruit GFX"); folder: its folder under
#   DOTWRIGHT_THIRDPARTY ("adafruit-gfx"); file: what must be there; origin: whose
#   sources they are; thirdparty: the folder given (may be empty); cross: a cross build.
function(dotwright_thirdparty_note out library folder file origin thirdparty cross)
  if(cross)
    set(note "${library}'s tests skip in a cross build: they run on the build machine")
  elseif(thirdparty STREQUAL "")
    set(note "${library}'s tests skip: set DOTWRIGHT_THIRDPARTY (in the environment or with -D) to a folder holding ${folder}, a copy of ${origin}")
  else()
    set(note "${library}'s tests skip: ${thirdparty}/${folder}/${file} is not there; DOTWRIGHT_THIRDPARTY must hold ${folder}, a copy of ${origin}")
  endif()
  set(${out} "${note}" PARENT_SCOPE)
endfunction()
