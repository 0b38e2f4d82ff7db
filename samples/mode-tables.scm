; Makes samples/mode-tables.json: what GIMP 2.10 itself gives when one layer
; pixel of known RGBA lies over one backdrop pixel of known RGBA, for every
; layer mode GIMP lets a layer have, at several opacities; and small stacks
; with a normal group, a pass-through group, and layer masks applied and not.
; Every image is one row of pixels, one case a column, 8-bit non-linear (what a
; new image is); "Merge Visible Layers" clipped to the image gives the result,
; read back pixel by pixel.
;
; Run through samples/make-mode-tables.sh (the output path is defined there as
; mode-tables-output before this file is loaded).

; The cases: each pair of colours at each pair of alphas.
(define colour-pairs
  '(((40 90 200)   (220 130 30))    ; mixed channels, both sides of one half
    ((200 160 60)  (60 100 240))
    ((128 128 128) (128 128 128))   ; grey, equal channels, middle
    ((0 0 0)       (255 255 255))   ; the extremes
    ((255 255 255) (0 0 0))
    ((90 90 90)    (230 40 20))     ; grey backdrop, saturated layer
    ((230 40 20)   (100 100 100))   ; saturated backdrop, grey layer
    ((20 200 120)  (20 200 120))    ; equal colours
    ((250 5 128)   (3 252 127))     ; near the ends, near one half
    ((64 32 16)    (192 224 240))))  ; dark under light

(define alpha-pairs
  '((255 255) (255 128) (128 255) (128 128) (0 255) (255 0) (64 200) (255 1)))

(define cases
  (apply append
    (map (lambda (colours)
           (map (lambda (alphas)
                  (list (append (car colours) (list (car alphas)))
                        (append (cadr colours) (list (cadr alphas)))))
                alpha-pairs))
         colour-pairs)))

(define case-count (length cases))
(define opacities '(100 60 25))

; Modes 0 to 61, minus those GIMP only uses for painting (refused here too, and
; recorded as refused by the run itself).
(define all-modes
  (let loop ((m 61) (acc '()))
    (if (< m 0) acc (loop (- m 1) (cons m acc)))))

; A few modes with blend space, composite space or composite mode set away from
; their defaults, as a file can store them: (mode blend-space composite-space composite-mode).
(define variants
  '((30 0 0 1) (30 0 0 3) (30 0 0 4) (30 2 0 0) (30 0 2 0)
    (28 0 2 0) (28 0 0 2) (31 1 0 1) (45 1 2 3) (59 0 0 2) (60 0 0 1)
    (58 0 0 1) (57 0 0 1) (24 0 0 1) (40 0 0 4)))

(define out (open-output-file mode-tables-output))
(define (emit . strings) (for-each (lambda (s) (display s out)) strings))

(define (join-numbers numbers)
  (if (null? numbers) ""
      (let loop ((rest (cdr numbers)) (text (number->string (car numbers))))
        (if (null? rest) text
            (loop (cdr rest) (string-append text "," (number->string (car rest))))))))

(define (pixel-json p) (string-append "[" (join-numbers p) "]"))

(define (pixels-json pixels)
  (let loop ((rest pixels) (text "") (first #t))
    (if (null? rest) (string-append "[" text "]")
        (loop (cdr rest)
              (string-append text (if first "" ",") (pixel-json (car rest)))
              #f))))

; Pixels run row by row from the top, width to a row.
(define (set-pixels! drawable width pixels)
  (let loop ((i 0) (rest pixels))
    (if (pair? rest)
        (begin
          (gimp-drawable-set-pixel drawable (modulo i width) (quotient i width)
                                   (length (car rest)) (list->vector (car rest)))
          (loop (+ i 1) (cdr rest))))))

(define (set-row! drawable pixels) (set-pixels! drawable (length pixels) pixels))

(define (get-pixels drawable width height)
  (let loop ((i (- (* width height) 1)) (acc '()))
    (if (< i 0) acc
        (loop (- i 1)
              (cons (vector->list (cadr (gimp-drawable-get-pixel drawable (modulo i width) (quotient i width))))
                    acc)))))

(define (get-row drawable width) (get-pixels drawable width 1))

(define (new-image-2d width height)
  (let ((img (car (gimp-image-new width height RGB))))
    (gimp-image-set-resolution img 72 72)
    img))

(define (new-image width) (new-image-2d width 1))

(define (new-layer-2d img width height name pixels)
  (let ((layer (car (gimp-layer-new img width height RGBA-IMAGE name 100 LAYER-MODE-NORMAL))))
    (set-pixels! layer width pixels)
    layer))

(define (new-layer img width name pixels) (new-layer-2d img width 1 name pixels))

(define (merged-pixels img width height)
  (let ((merged (car (gimp-image-merge-visible-layers img CLIP-TO-IMAGE))))
    (get-pixels merged width height)))

(define (merged-row img width) (merged-pixels img width 1))

; The base image of the mode cases: the backdrops under the layers.
(define base (new-image case-count))
(define base-backdrop (new-layer base case-count "backdrop" (map car cases)))
(gimp-image-insert-layer base base-backdrop 0 -1)
(define base-layer (new-layer base case-count "layer" (map cadr cases)))
(gimp-image-insert-layer base base-layer 0 -1)

; Sets what the entry asks for; #f when GIMP refuses any of it.
(define (configure! layer mode opacity blend composite-space composite-mode)
  (catch #f
    (begin
      (gimp-layer-set-mode layer mode)
      (gimp-layer-set-opacity layer opacity)
      (if (> blend 0) (gimp-layer-set-blend-space layer blend))
      (if (> composite-space 0) (gimp-layer-set-composite-space layer composite-space))
      (if (> composite-mode 0) (gimp-layer-set-composite-mode layer composite-mode))
      #t)))

(define first-entry #t)
(define refused '())

(define (mode-entry mode opacity blend composite-space composite-mode)
  (let* ((img (car (gimp-image-duplicate base)))
         (layer (vector-ref (cadr (gimp-image-get-layers img)) 0)))
    (if (configure! layer mode opacity blend composite-space composite-mode)
        (let ((row (merged-row img case-count)))
          (emit (if first-entry "\n" ",\n")
                "    {\"mode\": " (number->string mode)
                ", \"opacity\": " (number->string (/ opacity 100.0))
                ", \"blendSpace\": " (number->string blend)
                ", \"compositeSpace\": " (number->string composite-space)
                ", \"compositeMode\": " (number->string composite-mode)
                ",\n     \"result\": " (pixels-json row) "}")
          (set! first-entry #f))
        (if (and (= opacity 100) (= blend 0) (= composite-space 0) (= composite-mode 0))
            (set! refused (cons mode refused))))
    (gimp-image-delete img)))

(emit "{\n  \"made by\": \"samples/make-mode-tables.sh with GIMP " (car (gimp-version)) "\",\n")
(emit "  \"cases\": [")
(let loop ((rest cases) (first #t))
  (if (pair? rest)
      (begin
        (emit (if first "\n" ",\n") "    {\"backdrop\": " (pixel-json (car (car rest)))
              ", \"layer\": " (pixel-json (cadr (car rest))) "}")
        (loop (cdr rest) #f))))
(emit "\n  ],\n  \"modes\": [")
(for-each (lambda (mode)
            (for-each (lambda (opacity) (mode-entry mode opacity 0 0 0)) opacities))
          all-modes)
(for-each (lambda (v)
            (for-each (lambda (opacity)
                        (mode-entry (car v) opacity (cadr v) (caddr v) (cadddr v)))
                      '(100 60)))
          variants)
(emit "\n  ],\n  \"refused\": [" (join-numbers (reverse refused)) "],\n")

; ---- Modes GIMP keeps for painting (behind, legacy color erase): the layer
; colour filled onto the backdrops with the paint mode and opacity, which for
; these modes composites as a layer of that mode would.
(define paint-colours '((220 130 30) (60 100 240) (128 128 128) (255 255 255) (0 0 0)))
(emit "  \"paint\": [")
(set! first-entry #t)
(for-each
  (lambda (mode)
    (for-each
      (lambda (colour)
        (for-each
          (lambda (opacity)
            (let* ((img (car (gimp-image-duplicate base)))
                   (backdrop (vector-ref (cadr (gimp-image-get-layers img)) 1)))
              (gimp-image-remove-layer img (vector-ref (cadr (gimp-image-get-layers img)) 0))
              (gimp-context-set-foreground colour)
              (gimp-context-set-paint-mode mode)
              (gimp-context-set-opacity opacity)
              (gimp-drawable-edit-fill backdrop FILL-FOREGROUND)
              (emit (if first-entry "\n" ",\n")
                    "    {\"mode\": " (number->string mode)
                    ", \"opacity\": " (number->string (/ opacity 100.0))
                    ", \"colour\": " (pixel-json colour)
                    ",\n     \"result\": " (pixels-json (get-row backdrop case-count)) "}")
              (set! first-entry #f)
              (gimp-image-delete img)))
          opacities))
      paint-colours))
  '(2 29 22))
(gimp-context-set-paint-mode LAYER-MODE-NORMAL)
(gimp-context-set-opacity 100)
(emit "\n  ],\n")

; ---- Stacks: groups and masks. Each stack is a tree of layers over one row;
; the JSON says every layer's pixels, mode, opacity, mask and children as
; GIMP was given them, and the merged row GIMP made of it.

(define stack-width 8)
(define stack-backdrop
  '((40 90 200 255) (200 160 60 255) (128 128 128 255) (90 90 90 128)
    (230 40 20 255) (20 200 120 0) (250 5 128 200) (64 32 16 255)))
(define stack-top
  '((220 130 30 255) (60 100 240 200) (128 128 128 255) (230 40 20 255)
    (100 100 100 128) (20 200 120 255) (3 252 127 255) (192 224 240 64)))
(define stack-middle
  '((10 200 10 255) (250 250 0 128) (0 0 255 255) (128 0 128 64)
    (255 255 255 255) (0 0 0 255) (60 60 60 0) (200 100 50 255)))
(define mask-values '(0 64 128 255 200 32 255 100))

;; A layer description: (name mode opacity pixels mask apply-mask children
;; group? geometry floating composite-mode). geometry is (left top width
;; height), or #f for the whole row of a one-row stack; floating, a plain
;; layer's description to float over this one, or #f; composite-mode 0 for
;; the mode's own; hidden, #t for a layer not shown.
(define (desc-ref desc i) (if (> (length desc) i) (list-ref desc i) #f))
(define (list-head items count)
  (if (or (= count 0) (null? items)) '() (cons (car items) (list-head (cdr items) (- count 1)))))

(define (add-mask! layer width mask apply-mask)
  (let ((m (car (gimp-layer-create-mask layer ADD-MASK-WHITE))))
    (gimp-layer-add-mask layer m)
    (set-pixels! m width (map list mask))
    (if (not apply-mask) (gimp-layer-set-apply-mask layer FALSE))))

;; What GIMP says of a layer it holds, as JSON, with `extra` (children or
;; pixels) spliced in.
(define (layer-json layer desc extra)
  (let* ((offsets (gimp-drawable-offsets layer))
         (mask (desc-ref desc 4)))
    (string-append
      "{\"name\": \"" (list-ref desc 0) "\", \"mode\": " (number->string (car (gimp-layer-get-mode layer)))
      ", \"opacity\": " (number->string (/ (car (gimp-layer-get-opacity layer)) 100.0))
      ", \"left\": " (number->string (car offsets)) ", \"top\": " (number->string (cadr offsets))
      ", \"width\": " (number->string (car (gimp-drawable-width layer)))
      ", \"height\": " (number->string (car (gimp-drawable-height layer)))
      (if (and (desc-ref desc 10) (> (desc-ref desc 10) 0))
          (string-append ", \"compositeMode\": " (number->string (desc-ref desc 10)))
          "")
      (if (= (car (gimp-item-get-visible layer)) FALSE) ", \"visible\": false" "")
      extra
      (if mask
          (string-append ", \"mask\": [" (join-numbers mask) "], \"applyMask\": "
                         (if (desc-ref desc 5) "true" "false"))
          "")
      "}")))

;; Makes a plain layer of a description at its place, not yet in the image.
(define (plain-layer! img desc)
  (let* ((geometry (or (desc-ref desc 8) (list 0 0 stack-width 1)))
         (layer (new-layer-2d img (caddr geometry) (cadddr geometry) (list-ref desc 0) (list-ref desc 3))))
    (gimp-layer-set-offsets layer (car geometry) (cadr geometry))
    layer))

(define (set-look! layer desc)
  (gimp-layer-set-mode layer (list-ref desc 1))
  (gimp-layer-set-opacity layer (list-ref desc 2))
  (if (and (desc-ref desc 10) (> (desc-ref desc 10) 0))
      (gimp-layer-set-composite-mode layer (desc-ref desc 10)))
  (if (desc-ref desc 11) (gimp-item-set-visible layer FALSE)))

;; Builds the layers bottom first, as the descriptions list them (the image's
;; own order is top first, so each goes in at position 0, above the last), and
;; returns them as JSON, as GIMP then holds them.
(define (build! img parent descs)
  (let loop ((rest descs) (text "") (first #t))
    (if (null? rest) (string-append "[" text "]")
        (let* ((desc (car rest))
               (group (desc-ref desc 7))
               (layer (if group (car (gimp-layer-group-new img)) (plain-layer! img desc))))
          (gimp-image-insert-layer img layer parent 0)
          (let ((children (if group (build! img layer (list-ref desc 6)) #f)))
            (set-look! layer desc)
            (if (desc-ref desc 4) (add-mask! layer (car (gimp-drawable-width layer)) (desc-ref desc 4) (desc-ref desc 5)))
            (let* ((floating (desc-ref desc 9))
                   (floating-json
                     (if floating
                         (let ((fs (plain-layer! img floating)))
                           (set-look! fs floating)
                           (gimp-floating-sel-attach fs layer)
                           (string-append ", \"floating\": "
                                          (layer-json fs floating
                                                      (string-append ", \"pixels\": " (pixels-json (list-ref floating 3))))))
                         ""))
                   (json (layer-json layer desc
                                     (string-append
                                       (if group (string-append ", \"children\": " children)
                                           (string-append ", \"pixels\": " (pixels-json (list-ref desc 3))))
                                       floating-json))))
              (loop (cdr rest) (string-append text (if first "" ",\n       ") json) #f)))))))

(define (plain name mode opacity pixels) (list name mode opacity pixels #f #f '() #f))
(define (masked name mode opacity pixels apply-mask) (list name mode opacity pixels mask-values apply-mask '() #f))
(define (group name mode opacity children) (list name mode opacity '() #f #f children #t))
(define (masked-group name mode opacity children) (list name mode opacity '() mask-values #t children #t))
(define (placed name mode opacity left top width height)
  (list name mode opacity (pattern (string-length name) width height) #f #f '() #f (list left top width height)))
(define (with-mask desc apply-mask)
  (let ((g (list-ref desc 8)))
    (append (list (list-ref desc 0) (list-ref desc 1) (list-ref desc 2) (list-ref desc 3)
                  (pattern-mask (* (caddr g) (cadddr g))) apply-mask)
            (list-tail desc 6))))
(define (with-floating desc floating) (append (list-head desc 9) (list floating)))
(define (with-composite desc mode)
  (append (list-head desc 8) (list (desc-ref desc 8) #f mode)))
(define (hidden desc)
  (append (list-head desc 8) (list (desc-ref desc 8) (desc-ref desc 9) (desc-ref desc 10) #t)))

;; Deterministic pixels for placed layers: colours spread over the range,
;; alphas cycling through opaque, partial and clear.
(define pattern-alphas '(255 200 128 255 64 0 255 180))
(define (pattern seed width height)
  (let loop ((i (- (* width height) 1)) (acc '()))
    (if (< i 0) acc
        (loop (- i 1)
              (cons (list (modulo (+ (* seed 37) (* i 53)) 256)
                          (modulo (+ (* seed 91) (* i 29) 17) 256)
                          (modulo (+ (* seed 13) (* i 71) 101) 256)
                          (list-ref pattern-alphas (modulo (+ seed i) 8)))
                    acc)))))
(define (pattern-mask count)
  (let loop ((i (- count 1)) (acc '()))
    (if (< i 0) acc (loop (- i 1) (cons (modulo (+ 40 (* i 67)) 256) acc)))))

(define stacks
  (list
    (list "normal group, opacity 60"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (group "group" 28 60 (list (plain "middle" 28 100 stack-middle)
                                           (plain "top" 30 100 stack-top)))))
    (list "multiply layer alone in a normal group"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (group "group" 28 100 (list (plain "top" 30 100 stack-top)))))
    (list "pass-through group, opacity 60"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (group "group" 61 60 (list (plain "middle" 28 100 stack-middle)
                                           (plain "top" 30 100 stack-top)))))
    (list "pass-through group, opacity 100"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (group "group" 61 100 (list (plain "middle" 31 70 stack-middle)
                                            (plain "top" 30 100 stack-top)))))
    (list "screen group over a backdrop"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (group "group" 31 80 (list (plain "middle" 28 100 stack-middle)
                                           (plain "top" 28 50 stack-top)))))
    (list "legacy group with legacy children"
          (list (plain "backdrop" 0 100 stack-backdrop)
                (group "group" 0 70 (list (plain "middle" 0 100 stack-middle)
                                          (plain "top" 3 100 stack-top)))))
    (list "nested groups, inner pass-through"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (group "outer" 28 80
                       (list (plain "middle" 28 100 stack-middle)
                             (group "inner" 61 50 (list (plain "top" 32 100 stack-top)))))))
    (list "mask applied, normal"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (masked "top" 28 100 stack-top #t)))
    (list "mask not applied, normal"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (masked "top" 28 100 stack-top #f)))
    (list "mask applied, multiply at 60"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (masked "top" 30 60 stack-top #t)))
    (list "mask applied, legacy screen"
          (list (plain "backdrop" 0 100 stack-backdrop)
                (masked "top" 4 100 stack-top #t)))
    (list "normal group with a mask"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (masked-group "group" 28 100 (list (plain "middle" 28 100 stack-middle)
                                                   (plain "top" 30 100 stack-top)))))
    (list "pass-through group with a mask, opacity 60"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (masked-group "group" 61 60 (list (plain "middle" 28 100 stack-middle)
                                                  (plain "top" 30 100 stack-top)))))
    (list "three layers, bottom translucent"
          (list (plain "backdrop" 28 100 stack-backdrop)
                (plain "middle" 33 60 stack-middle)
                (plain "top" 45 100 stack-top)))
    (list "offsets, sizes and a mask" 7 5
          (list (placed "backdrop" 28 100 0 0 7 5)
                (placed "off the left" 30 80 -2 2 4 3)
                (with-mask (placed "off the top right" 28 70 5 -1 3 3) #t)
                (group "group" 28 90 (list (placed "inside" 31 100 2 1 3 2)
                                           (placed "legacy" 3 100 1 3 4 2)))))
    (list "clip to layer and intersection outside the layer" 5 4
          (list (placed "backdrop" 28 100 0 0 5 4)
                (with-composite (placed "clip to layer" 30 100 1 1 2 2) 3)
                (with-composite (placed "intersection" 28 60 2 0 2 3) 4)))
    (list "a floating selection over a layer, reaching past it" 6 3
          (list (placed "backdrop" 28 100 0 0 6 3)
                (with-floating (placed "floated over" 30 100 2 0 4 3)
                               (placed "floating" 28 50 0 1 4 2))))
    (list "a multiply layer over a hidden one, in a group with a hidden one"
          (list (hidden (plain "hidden backdrop" 28 100 stack-backdrop))
                (plain "top" 30 60 stack-top)
                (group "group" 28 100 (list (hidden (plain "hidden" 28 100 stack-backdrop))
                                            (plain "middle" 33 100 stack-middle)))))
    (list "a pass-through group at the bottom, opacity 60"
          (list (group "group" 61 60 (list (plain "middle" 30 100 stack-middle)
                                           (plain "top" 31 100 stack-top)))))
    (list "a multiply group at the bottom, over a screen layer"
          (list (group "group" 30 70 (list (plain "middle" 28 100 stack-middle)))
                (plain "top" 31 100 stack-top)))
    (list "a group nested in a pass-through group, with masks" 6 3
          (list (placed "backdrop" 28 100 0 0 6 3)
                (group "outer" 61 80
                       (list (with-mask (placed "masked" 45 100 1 0 4 3) #t)
                             (group "inner" 32 90 (list (placed "inner child" 28 100 0 1 6 2)))))))
    (list "flattened onto a background colour" 8 1
          (list (plain "backdrop" 28 100 stack-backdrop)
                (plain "top" 30 100 stack-top))
          '(30 160 220))
    (list "a floating selection over a layer in a group" 6 3
          (list (placed "backdrop" 28 100 0 0 6 3)
                (group "group" 28 80
                       (list (placed "under" 28 100 0 0 3 3)
                             (with-floating (placed "floated" 31 100 1 0 4 3)
                                            (placed "fs" 45 70 2 1 3 2))))))))

(emit "  \"stacks\": [")
(let loop ((rest stacks) (first #t))
  (if (pair? rest)
      (let* ((entry (car rest))
             (name (car entry))
             (flat (= (length entry) 2))
             (width (if flat stack-width (cadr entry)))
             (height (if flat 1 (caddr entry)))
             (descs (if flat (cadr entry) (cadddr entry)))
             (background (if (> (length entry) 4) (list-ref entry 4) #f))
             (img (new-image-2d width height))
             (layers (build! img 0 descs))
             (result (if background
                         (begin
                           (gimp-context-set-background background)
                           (get-pixels (car (gimp-image-flatten img)) width height))
                         (merged-pixels img width height))))
        (emit (if first "\n" ",\n") "    {\"name\": \"" name "\", \"width\": " (number->string width)
              ", \"height\": " (number->string height)
              (if background (string-append ", \"background\": " (pixel-json background)) "")
              ",\n     \"layers\": " layers
              ",\n     \"result\": " (pixels-json result) "}")
        (gimp-image-delete img)
        (loop (cdr rest) #f))))
(emit "\n  ]\n}\n")
(close-output-port out)
(gimp-quit 0)
