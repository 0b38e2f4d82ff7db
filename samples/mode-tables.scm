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

(define (set-row! drawable pixels)
  (let loop ((x 0) (rest pixels))
    (if (pair? rest)
        (begin
          (gimp-drawable-set-pixel drawable x 0 (length (car rest)) (list->vector (car rest)))
          (loop (+ x 1) (cdr rest))))))

(define (get-row drawable width)
  (let loop ((x (- width 1)) (acc '()))
    (if (< x 0) acc
        (loop (- x 1)
              (cons (vector->list (cadr (gimp-drawable-get-pixel drawable x 0))) acc)))))

(define (new-image width)
  (let ((img (car (gimp-image-new width 1 RGB))))
    (gimp-image-set-resolution img 72 72)
    img))

(define (new-layer img width name pixels)
  (let ((layer (car (gimp-layer-new img width 1 RGBA-IMAGE name 100 LAYER-MODE-NORMAL))))
    (set-row! layer pixels)
    layer))

(define (merged-row img width)
  (let ((merged (car (gimp-image-merge-visible-layers img CLIP-TO-IMAGE))))
    (get-row merged width)))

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

; A layer description: (name mode opacity pixels mask apply-mask children group?)
(define (layer-json desc)
  (let ((name (list-ref desc 0)) (mode (list-ref desc 1)) (opacity (list-ref desc 2))
        (pixels (list-ref desc 3)) (mask (list-ref desc 4)) (apply-mask (list-ref desc 5))
        (children (list-ref desc 6)) (group (list-ref desc 7)))
    (string-append
      "{\"name\": \"" name "\", \"mode\": " (number->string mode)
      ", \"opacity\": " (number->string (/ opacity 100.0))
      (if group
          (string-append ", \"children\": " (layers-json children))
          (string-append ", \"pixels\": " (pixels-json pixels)))
      (if mask
          (string-append ", \"mask\": [" (join-numbers mask) "], \"applyMask\": "
                         (if apply-mask "true" "false"))
          "")
      "}")))

(define (layers-json descs)
  (let loop ((rest descs) (text "") (first #t))
    (if (null? rest) (string-append "[" text "]")
        (loop (cdr rest) (string-append text (if first "" ", ") (layer-json (car rest))) #f))))

(define (add-mask! layer mask apply-mask)
  (let ((m (car (gimp-layer-create-mask layer ADD-MASK-WHITE))))
    (gimp-layer-add-mask layer m)
    (set-row! m (map list mask))
    (if (not apply-mask) (gimp-layer-set-apply-mask layer FALSE))))

; Builds the layers bottom first, as the descriptions list them; the image's
; own order is top first, so each goes in at position 0 above the last.
(define (build! img parent descs)
  (for-each
    (lambda (desc)
      (let* ((mode (list-ref desc 1)) (opacity (list-ref desc 2)) (pixels (list-ref desc 3))
             (mask (list-ref desc 4)) (apply-mask (list-ref desc 5))
             (children (list-ref desc 6)) (group (list-ref desc 7))
             (layer (if group (car (gimp-layer-group-new img))
                        (new-layer img stack-width (list-ref desc 0) pixels))))
        (gimp-image-insert-layer img layer parent 0)
        (if group (build! img layer children))
        (gimp-layer-set-mode layer mode)
        (gimp-layer-set-opacity layer opacity)
        (if mask (add-mask! layer mask apply-mask))))
    descs))

(define (plain name mode opacity pixels) (list name mode opacity pixels #f #f '() #f))
(define (masked name mode opacity pixels apply-mask) (list name mode opacity pixels mask-values apply-mask '() #f))
(define (group name mode opacity children) (list name mode opacity '() #f #f children #t))
(define (masked-group name mode opacity children) (list name mode opacity '() mask-values #t children #t))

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
                (plain "top" 45 100 stack-top)))))

(emit "  \"stacks\": [")
(let loop ((rest stacks) (first #t))
  (if (pair? rest)
      (let* ((name (car (car rest))) (descs (cadr (car rest)))
             (img (new-image stack-width)))
        (build! img 0 descs)
        (emit (if first "\n" ",\n") "    {\"name\": \"" name "\", \"width\": " (number->string stack-width)
              ",\n     \"layers\": " (layers-json descs)
              ",\n     \"result\": " (pixels-json (merged-row img stack-width)) "}")
        (gimp-image-delete img)
        (loop (cdr rest) #f))))
(emit "\n  ]\n}\n")
(close-output-port out)
(gimp-quit 0)
