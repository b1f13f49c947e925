# gifanim_links_no_allegro(target...): stops the configuration when a target
# links Allegro or sees a folder of Allegro's or of the Allegro front ends,
# directly or through the targets it links. For the GIF core and base/,
# which the Allegro 4 library and the Allegro 5 add-on both build on.
function(gifanim_links_no_allegro)
  foreach(root IN LISTS ARGN)
    gifanim_links_no_allegro_one(${root})
  endforeach()
endfunction()

function(gifanim_links_no_allegro_one root)
  set(seen "")
  set(pending ${root})
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    set(items "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(values ${target} ${property})
      if(values)
        list(APPEND items ${values})
      endif()
    endforeach()
    foreach(item IN LISTS items)
      # The project's own folders by their place in the tree, so that only
      # a folder inside it can name Allegro, never the folder the tree sits in.
      string(REPLACE "${PROJECT_SOURCE_DIR}/" "" shown "${item}")
      string(TOLOWER "${shown}" lower)
      if(lower MATCHES "allegro")
        message(FATAL_ERROR "${root} must not depend on Allegro, but ${target} brings in ${item}")
      endif()
      # A target named plainly or inside a generator expression such as
      # $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" name "${item}")
      if(TARGET ${name})
        list(APPEND pending ${name})
      endif()
    endforeach()
  endwhile()
endfunction()
