; Script-Fu for GIMP 2.10 (batch mode) that builds the sample XCF files.
;
; Not meant to be run by hand: samples/make-samples.sh feeds this file to
; `gimp-console-2.10 -i -d -f -b -` followed by (make-all "STAGE-DIR").
;
; For every sample NAME it writes into STAGE-DIR:
;   NAME.xcf               the sample itself
;   NAME.layer-I.png       GIMP's PNG export of layer I (pre-order, see below)
;   NAME.layer-I-rgb.png   indexed images only: layer I of an RGB copy
;   NAME.channel-I.png     GIMP's PNG export of channel I
;   NAME.composite.png     GIMP's merge of the visible layers, clipped to canvas
;   NAME.facts.txt         one fact per line: "<scope> <key> <value>"
; make-samples.sh turns the .facts.txt lines into JSON and sorts the files
; into samples/expected/NAME/.
;
; Facts and exports are taken from the image as GIMP loads it back from the
; written XCF, so they describe what is in the file (opacities are the stored
; bytes seen through GIMP, not the values asked for when building).
;
; Layer order: GIMP's layer list, top of the stack first.  Groups are walked
; depth first: a group is listed, then its children (top first), then the
; group's next sibling.  This is also the order in which the file lists them.
;
; Every layer is painted with non-uniform content (gradients, flat shapes with
; sharp edges, antialiased ellipses), and layers with alpha get a strip that
; fades to alpha 0 and a cleared block whose pixels keep their colour under
; alpha 0.

; ---------------------------------------------------------------- colours

(define sample-palette
  (list '(230 57 70)  '(241 250 238) '(168 218 220) '(69 123 157)
        '(29 53 87)   '(255 183 3)   '(251 133 0)   '(33 158 188)
        '(142 202 230) '(2 48 71)    '(106 153 78)  '(188 71 73)
        '(120 0 255)  '(255 0 110)   '(58 134 255)  '(255 190 11)))

(define (pick i) (list-ref sample-palette (modulo i (length sample-palette))))

; ---------------------------------------------------------------- context

(define (reset-context)
  (gimp-context-set-defaults)
  (gimp-context-set-paint-mode LAYER-MODE-NORMAL)
  (gimp-context-set-opacity 100)
  (gimp-context-set-antialias TRUE)
  (gimp-context-set-feather FALSE)
  (gimp-context-set-gradient-fg-bg-rgb)
  (gimp-context-set-gradient-repeat-mode REPEAT-NONE)
  (gimp-context-set-gradient-reverse FALSE))

; ---------------------------------------------------------------- images and layers

(define (new-image w h type)
  (let ((img (car (gimp-image-new w h type))))
    (gimp-image-undo-disable img)
    ; batch mode starts new images at 300 dpi
    (gimp-image-set-resolution img 72 72)
    img))

; Make a layer, put it on top of PARENT's stack (0 = image top level) at
; offset 0,0 so that painting (which is limited to the canvas when a
; selection is used) reaches all of it; move it with (place ...) afterwards.
(define (add-layer img parent w h type name opacity mode)
  (let ((l (car (gimp-layer-new img w h type name opacity mode))))
    (gimp-image-insert-layer img l parent 0)
    (gimp-layer-set-offsets l 0 0)
    l))

(define (place l x y) (gimp-layer-set-offsets l x y))

(define (add-group img parent name opacity)
  (let ((g (car (gimp-layer-group-new img))))
    (gimp-image-insert-layer img g parent 0)
    (gimp-item-set-name g name)
    ; a new group is not in a legacy mode, which would force a newer file version
    (gimp-layer-set-mode g LAYER-MODE-NORMAL-LEGACY)
    (gimp-layer-set-opacity g opacity)
    g))

(define (add-channel img name opacity color)
  (let ((c (car (gimp-channel-new img (car (gimp-image-width img))
                                  (car (gimp-image-height img))
                                  name opacity color))))
    ; insert below the existing channels, so the channel list is in creation order
    (gimp-image-insert-channel img c 0 (car (gimp-image-get-channels img)))
    c))

; ---------------------------------------------------------------- painting helpers
; Coordinates are drawable-local; selections are made in image coordinates.

(define (dw d) (car (gimp-drawable-width d)))
(define (dh d) (car (gimp-drawable-height d)))
(define (alpha? d) (= 1 (car (gimp-drawable-has-alpha d))))

(define (sel-rect img d x y w h)
  (let ((o (gimp-drawable-offsets d)))
    (gimp-image-select-rectangle img CHANNEL-OP-REPLACE
                                 (+ (car o) x) (+ (cadr o) y) (max 1 w) (max 1 h))))

(define (sel-ellipse img d x y w h)
  (let ((o (gimp-drawable-offsets d)))
    (gimp-image-select-ellipse img CHANNEL-OP-REPLACE
                               (+ (car o) x) (+ (cadr o) y) (max 1 w) (max 1 h))))

(define (sel-polygon img d points)       ; points: list of (x y)
  (let* ((o (gimp-drawable-offsets d))
         (flat (apply append
                      (map (lambda (p) (list (exact->inexact (+ (car o) (car p)))
                                             (exact->inexact (+ (cadr o) (cadr p)))))
                           points))))
    (gimp-image-select-polygon img CHANNEL-OP-REPLACE (length flat) (list->vector flat))))

(define (fill d color)
  (gimp-context-set-foreground color)
  (gimp-drawable-edit-fill d FILL-FOREGROUND))

(define (gradient d type c1 c2 x1 y1 x2 y2)
  (gimp-context-set-foreground c1)
  (gimp-context-set-background c2)
  (gimp-context-set-gradient-fg-bg-rgb)
  (gimp-drawable-edit-gradient-fill d type 0 FALSE 1 0 FALSE x1 y1 x2 y2))

; FG colour fading to alpha 0; paint it on cleared pixels to get an alpha ramp
(define (gradient-fade d type c x1 y1 x2 y2)
  (gimp-context-set-foreground c)
  (gimp-context-set-gradient-fg-transparent)
  (gimp-drawable-edit-gradient-fill d type 0 FALSE 1 0 FALSE x1 y1 x2 y2)
  (gimp-context-set-gradient-fg-bg-rgb))

(define (q a b) (max 1 (quotient a b)))

; Generic non-uniform content for layer or channel D, varied by K.
(define (paint-generic img d k)
  (let ((w (dw d)) (h (dh d)))
    (gimp-selection-none img)
    ; diagonal gradient over the whole drawable, from a colour to its inverse
    (gradient d GRADIENT-LINEAR (pick k) (map (lambda (v) (- 255 v)) (pick k)) 0 0 w h)
    ; flat block with sharp edges
    (sel-rect img d (quotient w 8) (quotient h 6) (q w 3) (q h 3))
    (fill d (pick (+ k 9)))
    ; antialiased ellipse holding a radial gradient
    (sel-ellipse img d (quotient w 2) (quotient h 3) (q w 3) (q h 2))
    (gradient d GRADIENT-RADIAL (pick (+ k 2)) (pick (+ k 11))
              (+ (quotient w 2) (quotient w 6)) (+ (quotient h 3) (quotient h 4))
              (quotient w 2) (quotient h 3))
    ; thin bright bar across, one pixel high where the layer is small
    (sel-rect img d 0 (quotient (* 3 h) 5) w (q h 12))
    (fill d (pick (+ k 7)))
    (if (alpha? d)
        (begin
          ; right quarter: cleared, then a colour that fades to alpha 0
          (sel-rect img d (- w (q w 4)) 0 (q w 4) h)
          (gimp-drawable-edit-clear d)
          (gradient-fade d GRADIENT-LINEAR (pick (+ k 3)) (- w (q w 4)) 0 w 0)
          ; bottom-left block cleared: alpha 0, colour kept
          (sel-rect img d 0 (- h (q h 4)) (q w 3) (q h 4))
          (gimp-drawable-edit-clear d)))
    (gimp-selection-none img)))

; Grey-level version for channels
(define (paint-channel img c k)
  (let ((w (dw c)) (h (dh c)))
    (gimp-selection-none img)
    (if (even? k)
        (gradient c GRADIENT-LINEAR '(255 255 255) '(0 0 0) 0 0 w (quotient h 2))
        (gradient c GRADIENT-RADIAL '(255 255 255) '(0 0 0)
                  (quotient w 2) (quotient h 2) (quotient w 2) 0))
    (sel-rect img c (+ 5 (* 7 k)) (+ 4 (* 5 k)) (q w 4) (q h 3))
    (fill c (list (* 60 k) (* 60 k) (* 60 k)))
    (sel-ellipse img c (- w (q w 3) (* 6 k)) (- h (q h 2) 3) (q w 4) (q h 3))
    (fill c '(200 200 200))
    (gimp-selection-none img)))

(define (star cx cy r1 r2 n)
  (let loop ((i 0) (acc '()))
    (if (= i (* 2 n))
        (reverse acc)
        (let* ((r (if (even? i) r1 r2))
               (a (- (/ (* 3.14159265358979 i) n) (/ 3.14159265358979 2))))
          (loop (+ i 1)
                (cons (list (+ cx (* r (cos a))) (+ cy (* r (sin a)))) acc))))))

; ---------------------------------------------------------------- facts and exports

(define (write-fact port scope key val)
  (display scope port) (display " " port)
  (display key port) (display " " port)
  (cond ((list? val)
         (let loop ((v val) (first #t))
           (if (pair? v)
               (begin (if (not first) (display " " port))
                      (display (car v) port)
                      (loop (cdr v) #f)))))
        ((vector? val) (write-fact-vector port val))
        (else (display val port)))
  (newline port))

(define (write-fact-vector port v)
  (let loop ((i 0))
    (if (< i (vector-length v))
        (begin (if (> i 0) (display " " port))
               (display (vector-ref v i) port)
               (loop (+ i 1))))))

; list of (layer parent depth) in pre-order
(define (walk-layers items parent depth)
  (if (null? items)
      '()
      (let* ((l (car items))
             (kids (if (= 1 (car (gimp-item-is-group l)))
                       (vector->list (cadr (gimp-item-get-children l)))
                       '())))
        (append (list (list l parent depth))
                (walk-layers kids l (+ depth 1))
                (walk-layers (cdr items) parent depth)))))

(define (index-of x lst)
  (let loop ((l lst) (i 0))
    (cond ((null? l) -1)
          ((= (car l) x) i)
          (else (loop (cdr l) (+ i 1))))))

(define (export-png img d path)
  ; interlace 0, compression 9, no bKGD/gAMA/oFFs/pHYs/tIME/comment,
  ; save-trans 1: keep the colour of fully transparent pixels
  (file-png-save2 RUN-NONINTERACTIVE img d path path 0 9 0 0 0 0 0 0 1))

; GIMP's own picture of IMG: a copy with its visible layers merged, clipped
; to the canvas, written to PATH as an 8-bit non-linear RGBA PNG of the
; canvas size.  Grey and indexed copies are converted to RGB first (GIMP
; shows both through an RGB projection); the merge runs at the image's own
; precision and the result is then converted to 8-bit non-linear.  A
; transparent layer of the canvas size goes under the stack, so that the
; merge always has two layers to merge (a single visible layer would come
; back as it is, its opacity, mode and offsets not applied) and covers the
; whole canvas.  The PNG keeps no colour under alpha 0 (save-trans 0): such
; pixels are written as 0,0,0,0.
(define (export-flattened img path)
  (let* ((dup (car (gimp-image-duplicate img)))
         (w (car (gimp-image-width dup)))
         (h (car (gimp-image-height dup))))
    (gimp-image-undo-disable dup)
    (if (not (= (car (gimp-image-base-type dup)) RGB))
        (gimp-image-convert-rgb dup))
    (let ((base (car (gimp-layer-new dup w h RGBA-IMAGE "transparent base" 100 LAYER-MODE-NORMAL))))
      (gimp-image-insert-layer dup base 0 (car (gimp-image-get-layers dup)))
      (gimp-drawable-fill base FILL-TRANSPARENT))
    (let ((merged (car (gimp-image-merge-visible-layers dup CLIP-TO-IMAGE))))
      (gimp-layer-resize-to-image-size merged)
      (if (not (alpha? merged)) (gimp-layer-add-alpha merged))
      (if (not (= (car (gimp-image-get-precision dup)) PRECISION-U8-GAMMA))
          (gimp-image-convert-precision dup PRECISION-U8-GAMMA))
      (file-png-save2 RUN-NONINTERACTIVE dup merged path path 0 9 0 0 0 0 0 0 0))
    (gimp-image-delete dup)))

; The flattened pictures of committed samples, without rebuilding them:
; DIR/NAME.xcf is loaded and STAGE/NAME.flattened.png written, for each NAME.
(define (make-flattened-all stage dir names)
  (for-each (lambda (name)
              (let* ((xcf (string-append dir "/" name ".xcf"))
                     (img (car (gimp-xcf-load 0 xcf xcf))))
                (export-flattened img (string-append stage "/" name ".flattened.png"))
                (gimp-image-delete img)))
            names)
  (let ((p (open-output-file (string-append stage "/done-flattened"))))
    (display "ok" p) (newline p) (close-output-port p)))

; What a drawable is, as (kind index): a layer or a channel by its index in
; the lists of record-sample, a layer mask by its layer's index.
(define (drawable-place d ids chans)
  (let loop ((l ids) (i 0))
    (cond ((pair? l)
           (if (= d (car (gimp-layer-get-mask (car l))))
               (list "mask" i)
               (loop (cdr l) (+ i 1))))
          ((>= (index-of d ids) 0) (list "layer" (index-of d ids)))
          ((>= (index-of d chans) 0) (list "channel" (index-of d chans)))
          (else (list "other" -1)))))

; The facts of layer L (index I) beyond its record: blend and composite
; spaces, composite mode, text, floating selection and mask.  GIMP's own PNG
; export of the mask goes to PRE.mask-I-export.png; see export-mask-coverage
; for PRE.mask-I.png.
(define (write-layer-extras port scope img l i ids chans pre)
  (let ((mask (car (gimp-layer-get-mask l)))
        (text (car (gimp-item-is-text-layer l)))
        (floating (= l (car (gimp-image-get-floating-sel img)))))
    (write-fact port scope "blend_space" (car (gimp-layer-get-blend-space l)))
    (write-fact port scope "composite_space" (car (gimp-layer-get-composite-space l)))
    (write-fact port scope "composite_mode" (car (gimp-layer-get-composite-mode l)))
    (write-fact port scope "lock_alpha" (car (gimp-layer-get-lock-alpha l)))
    (write-fact port scope "is_text" text)
    (if (= text 1)
        (begin
          (write-fact port scope "text" (car (gimp-text-layer-get-text l)))
          (write-fact port scope "font" (car (gimp-text-layer-get-font l)))
          (write-fact port scope "font_size" (car (gimp-text-layer-get-font-size l)))))
    (write-fact port scope "is_floating" (if floating 1 0))
    (if floating
        (let ((over (drawable-place (car (gimp-image-floating-sel-attached-to img)) ids chans)))
          (write-fact port scope "floating_over_kind" (car over))
          (write-fact port scope "floating_over_index" (cadr over))))
    (write-fact port scope "has_mask" (if (= mask -1) 0 1))
    (if (not (= mask -1))
        (begin
          (write-fact port scope "apply_mask" (car (gimp-layer-get-apply-mask l)))
          (write-fact port scope "show_mask" (car (gimp-layer-get-show-mask l)))
          (write-fact port scope "edit_mask" (car (gimp-layer-get-edit-mask l)))
          (export-png img mask (string-append pre "mask-" (number->string i) "-export.png"))))))

; A layer mask holds coverage in a linear format, and GIMP's PNG export of it
; bends the values through the sRGB curve (a mask filled with grey 128 holds
; 55, and exports as 128).  So PRE.mask-I.png is the coverage as GIMP applies
; it: in a copy of the image, a copy of layer I (a group merged into a plain
; layer, which keeps the mask) is filled with opaque white and its mask
; applied, so its alpha, which stays linear, is the mask.  make-samples.sh
; keeps that alpha as a grey PNG.
(define (export-mask-coverage img pre)
  (let* ((dup (car (gimp-image-duplicate img))))
    (gimp-image-undo-disable dup)
    (let loop ((w (walk-layers (vector->list (cadr (gimp-image-get-layers dup))) 0 0)) (i 0))
      (if (pair? w)
          (let ((l (car (car w))))
            (if (not (= -1 (car (gimp-layer-get-mask l))))
                (let* ((c (car (gimp-layer-copy l TRUE))))
                  (gimp-image-insert-layer dup c 0 -1)
                  (if (= 1 (car (gimp-item-is-group c)))
                      (set! c (car (gimp-image-merge-layer-group dup c))))
                  (gimp-layer-set-apply-mask c TRUE)
                  (gimp-drawable-fill c FILL-WHITE)
                  (gimp-layer-remove-mask c MASK-APPLY)
                  (export-png dup c (string-append pre "mask-" (number->string i) ".png"))
                  (gimp-image-remove-layer dup c)))
            (loop (cdr w) (+ i 1)))))
    (gimp-image-delete dup)))

; Compressed copies of committed samples: DIR/NAME.xcf is loaded and saved
; again as STAGE/NAME.xcf.gz, .xcf.bz2 and .xcf.xz (GIMP picks the
; compression by the extension).
(define (make-compressed-all stage dir names)
  (for-each (lambda (name)
              (let* ((xcf (string-append dir "/" name ".xcf"))
                     (img (car (gimp-xcf-load 0 xcf xcf)))
                     (d (vector-ref (cadr (gimp-image-get-layers img)) 0)))
                (for-each (lambda (ext)
                            (let ((out (string-append stage "/" name ".xcf" ext)))
                              (gimp-file-save RUN-NONINTERACTIVE img d out out)))
                          (list ".gz" ".bz2" ".xz"))
                (gimp-image-delete img)))
            names)
  (let ((p (open-output-file (string-append stage "/done-compressed"))))
    (display "ok" p) (newline p) (close-output-port p)))

(define (record-sample stage name)
  (let* ((xcf (string-append stage "/" name ".xcf"))
         (img (car (gimp-xcf-load 0 xcf xcf)))
         (port (open-output-file (string-append stage "/" name ".facts.txt")))
         (pre (string-append stage "/" name "."))
         (top (vector->list (cadr (gimp-image-get-layers img))))
         (walk (walk-layers top 0 0))
         (ids (map car walk))
         (chans (vector->list (cadr (gimp-image-get-channels img))))
         (res (gimp-image-get-resolution img)))
    (write-fact port "image" "width" (car (gimp-image-width img)))
    (write-fact port "image" "height" (car (gimp-image-height img)))
    (write-fact port "image" "base_type" (car (gimp-image-base-type img)))
    (write-fact port "image" "precision" (car (gimp-image-get-precision img)))
    (write-fact port "image" "dpi_x" (car res))
    (write-fact port "image" "dpi_y" (cadr res))
    (write-fact port "image" "toplevel_layers" (length top))
    (if (= (car (gimp-image-base-type img)) INDEXED)
        (write-fact port "image" "colormap" (cadr (gimp-image-get-colormap img))))
    (let loop ((w walk) (i 0))
      (if (pair? w)
          (let* ((l (car (car w)))
                 (parent (cadr (car w)))
                 (depth (caddr (car w)))
                 (scope (string-append "layer " (number->string i)))
                 (off (gimp-drawable-offsets l))
                 (group (car (gimp-item-is-group l))))
            (write-fact port scope "name" (car (gimp-item-get-name l)))
            (write-fact port scope "width" (dw l))
            (write-fact port scope "height" (dh l))
            (write-fact port scope "offset_x" (car off))
            (write-fact port scope "offset_y" (cadr off))
            (write-fact port scope "opacity" (car (gimp-layer-get-opacity l)))
            (write-fact port scope "mode" (car (gimp-layer-get-mode l)))
            (write-fact port scope "visible" (car (gimp-item-get-visible l)))
            (write-fact port scope "type" (car (gimp-drawable-type l)))
            (write-fact port scope "has_alpha" (car (gimp-drawable-has-alpha l)))
            (write-fact port scope "bpp" (car (gimp-drawable-bpp l)))
            (write-fact port scope "is_group" group)
            (write-fact port scope "parent" (if (= parent 0) -1 (index-of parent ids)))
            (write-fact port scope "depth" depth)
            (write-fact port scope "position" (car (gimp-image-get-item-position img l)))
            (write-fact port scope "children"
                        (if (= group 1) (car (gimp-item-get-children l)) 0))
            (write-layer-extras port scope img l i ids chans pre)
            (export-png img l (string-append pre "layer-" (number->string i) ".png"))
            (loop (cdr w) (+ i 1)))))
    (let loop ((c chans) (i 0))
      (if (pair? c)
          (let ((ch (car c))
                (scope (string-append "channel " (number->string i))))
            (write-fact port scope "name" (car (gimp-item-get-name ch)))
            (write-fact port scope "width" (dw ch))
            (write-fact port scope "height" (dh ch))
            (write-fact port scope "opacity" (car (gimp-channel-get-opacity ch)))
            (write-fact port scope "visible" (car (gimp-item-get-visible ch)))
            (write-fact port scope "color" (car (gimp-channel-get-color ch)))
            (write-fact port scope "show_masked" (car (gimp-channel-get-show-masked ch)))
            (export-png img ch (string-append pre "channel-" (number->string i) ".png"))
            (loop (cdr c) (+ i 1)))))
    ; indexed layers: the palette PNG has one transparent entry, so it cannot
    ; keep the colour under alpha 0; an RGB copy gives every pixel's colour-map
    ; colour with its alpha
    (if (= (car (gimp-image-base-type img)) INDEXED)
        (let* ((dup (car (gimp-image-duplicate img))))
          (gimp-image-convert-rgb dup)
          (let loop ((w (walk-layers (vector->list (cadr (gimp-image-get-layers dup))) 0 0))
                     (i 0))
            (if (pair? w)
                (begin
                  (export-png dup (car (car w))
                              (string-append pre "layer-" (number->string i) "-rgb.png"))
                  (loop (cdr w) (+ i 1)))))
          (gimp-image-delete dup)))
    (export-mask-coverage img pre)
    (export-flattened img (string-append pre "flattened.png"))
    ; composite: GIMP's own merge of the visible layers, clipped to the canvas
    (let* ((dup (car (gimp-image-duplicate img)))
           (merged (car (gimp-image-merge-visible-layers dup CLIP-TO-IMAGE))))
      (export-png dup merged (string-append pre "composite.png"))
      (gimp-image-delete dup))
    (close-output-port port)
    (gimp-image-delete img)))

(define (save-sample stage name img)
  (let ((xcf (string-append stage "/" name ".xcf")))
    (gimp-selection-none img)
    (gimp-xcf-save 0 img (vector-ref (cadr (gimp-image-get-layers img)) 0) xcf xcf)
    (gimp-image-delete img)
    (record-sample stage name)))

; ---------------------------------------------------------------- the samples

; demo: a small sunset picture, 4 layers
(define (make-demo stage)
  (reset-context)
  (let* ((img (new-image 320 240 RGB))
         (sky (add-layer img 0 320 240 RGB-IMAGE "Sky" 100 LAYER-MODE-NORMAL-LEGACY))
         (sun (add-layer img 0 160 160 RGBA-IMAGE "Sun glow" 100 LAYER-MODE-SCREEN-LEGACY))
         (hills (add-layer img 0 320 110 RGBA-IMAGE "Hills" 100 LAYER-MODE-NORMAL-LEGACY))
         (logo (add-layer img 0 90 90 RGBA-IMAGE "Star logo" 90 LAYER-MODE-NORMAL-LEGACY)))
    ; sky: deep blue at the top to warm orange at the horizon
    (gradient sky GRADIENT-LINEAR '(28 46 110) '(250 170 100) 0 0 0 200)
    (sel-rect img sky 0 200 320 40)
    (gradient sky GRADIENT-LINEAR '(250 170 100) '(255 214 160) 0 200 0 240)
    (gimp-selection-none img)
    ; sun: soft radial glow, fading to alpha 0
    (gimp-drawable-edit-clear sun)
    (gradient-fade sun GRADIENT-RADIAL '(255 236 170) 80 80 160 80)
    (sel-ellipse img sun 55 55 50 50)
    (gradient sun GRADIENT-RADIAL '(255 255 235) '(255 200 90) 80 80 105 80)
    (gimp-selection-none img)
    (place sun 170 40)
    ; hills: two overlapping ellipses, each with its own shading
    (sel-ellipse img hills -80 30 300 180)
    (gradient hills GRADIENT-LINEAR '(96 160 70) '(24 70 40) 0 30 0 110)
    (sel-ellipse img hills 130 10 300 200)
    (gradient hills GRADIENT-LINEAR '(60 130 60) '(16 50 30) 0 10 0 110)
    (gimp-selection-none img)
    (place hills 0 130)
    ; logo: a five-pointed star with a ring, sharp and antialiased edges
    (sel-ellipse img logo 3 3 84 84)
    (fill logo '(255 255 255))
    (sel-ellipse img logo 9 9 72 72)
    (gimp-drawable-edit-clear logo)
    (sel-polygon img logo (star 45 47 36 15 5))
    (gradient logo GRADIENT-LINEAR '(255 120 40) '(220 30 120) 45 10 45 80)
    (gimp-selection-none img)
    (place logo 16 14)
    (save-sample stage "demo" img)))

; every legacy blend mode, one per cell of a 4x4 grid over a gradient background
(define legacy-modes
  (list (list LAYER-MODE-MULTIPLY-LEGACY "Multiply")
        (list LAYER-MODE-SCREEN-LEGACY "Screen")
        (list LAYER-MODE-DIFFERENCE-LEGACY "Difference")
        (list LAYER-MODE-ADDITION-LEGACY "Addition")
        (list LAYER-MODE-SUBTRACT-LEGACY "Subtract")
        (list LAYER-MODE-DARKEN-ONLY-LEGACY "Darken only")
        (list LAYER-MODE-LIGHTEN-ONLY-LEGACY "Lighten only")
        (list LAYER-MODE-HSV-HUE-LEGACY "Hue")
        (list LAYER-MODE-HSV-SATURATION-LEGACY "Saturation")
        (list LAYER-MODE-HSL-COLOR-LEGACY "Color")
        (list LAYER-MODE-HSV-VALUE-LEGACY "Value")
        (list LAYER-MODE-DIVIDE-LEGACY "Divide")
        (list LAYER-MODE-DODGE-LEGACY "Dodge")
        (list LAYER-MODE-BURN-LEGACY "Burn")
        (list LAYER-MODE-HARDLIGHT-LEGACY "Hard light")
        (list LAYER-MODE-DISSOLVE "Dissolve")))

(define opacity-cycle (list 100 75 50 25))

(define (make-mode-grid stage name modes cols cw ch)
  (reset-context)
  (let* ((rows (quotient (+ (length modes) (- cols 1)) cols))
         (img (new-image (* cols cw) (* rows ch) RGB))
         (bg (add-layer img 0 (* cols cw) (* rows ch) RGB-IMAGE "Background" 100
                        LAYER-MODE-NORMAL-LEGACY)))
    ; background: horizontal hue-ish gradient crossed by grey steps, so each
    ; cell has dark, mid and bright pixels under it
    (gradient bg GRADIENT-LINEAR '(20 40 200) '(250 220 30) 0 0 (* cols cw) 0)
    (let loop ((r 0))
      (if (< r rows)
          (begin
            (sel-rect img bg 0 (+ (* r ch) (quotient ch 2)) (* cols cw) (quotient ch 4))
            (gradient bg GRADIENT-LINEAR '(0 0 0) '(255 255 255) 0 0 (* cols cw) 0)
            (loop (+ r 1)))))
    (gimp-selection-none img)
    (let loop ((m modes) (i 0))
      (if (pair? m)
          (let* ((mode (car (car m)))
                 (op (list-ref opacity-cycle (modulo i 4)))
                 (label (string-append (cadr (car m)) " " (number->string op) "%"))
                 (l (add-layer img 0 cw ch RGBA-IMAGE label op mode)))
            (paint-generic img l i)
            (place l (* cw (modulo i cols)) (* ch (quotient i cols)))
            (loop (cdr m) (+ i 1)))))
    (save-sample stage name img)))

(define (make-rgb-modes stage) (make-mode-grid stage "rgb-modes" legacy-modes 4 48 40))

(define (make-v2-modes stage)
  (make-mode-grid stage "v2-modes"
                  (list (list LAYER-MODE-SOFTLIGHT-LEGACY "Soft light")
                        (list LAYER-MODE-GRAIN-EXTRACT-LEGACY "Grain extract")
                        (list LAYER-MODE-GRAIN-MERGE-LEGACY "Grain merge")
                        (list LAYER-MODE-NORMAL-LEGACY "Normal"))
                  2 64 48))

; grey image: GRAY background, GRAYA and GRAY layers, hidden layer, a channel
(define (make-gray stage)
  (reset-context)
  (let* ((img (new-image 150 100 GRAY))
         (bg (add-layer img 0 150 100 GRAY-IMAGE "Gray background" 100 LAYER-MODE-NORMAL-LEGACY))
         (a50 (add-layer img 0 120 80 GRAYA-IMAGE "Gray alpha 50%" 50 LAYER-MODE-NORMAL-LEGACY))
         (opq (add-layer img 0 70 45 GRAY-IMAGE "Gray no alpha multiply" 100 LAYER-MODE-MULTIPLY-LEGACY))
         (hid (add-layer img 0 65 65 GRAYA-IMAGE "Hidden gray alpha" 100 LAYER-MODE-NORMAL-LEGACY))
         (neg (add-layer img 0 60 50 GRAYA-IMAGE "Gray 25% screen" 25 LAYER-MODE-SCREEN-LEGACY))
         (chn (add-channel img "Gray channel" 60 '(255 128 0))))
    (paint-generic img bg 0)
    (paint-generic img a50 3)
    (paint-generic img opq 6)
    (paint-generic img hid 9)
    (paint-generic img neg 12)
    (paint-channel img chn 1)
    (place a50 20 10)
    (place opq 75 50)
    (place hid 40 20)
    (gimp-item-set-visible hid FALSE)
    (place neg -20 -10)
    (save-sample stage "gray" img)))

; indexed, 16 colours: INDEXED background and layer, INDEXEDA layers, a channel
(define (make-indexed stage)
  (reset-context)
  (let* ((img (new-image 160 120 RGB))
         (bg (add-layer img 0 160 120 RGB-IMAGE "Indexed background" 100 LAYER-MODE-NORMAL-LEGACY))
         (opq (add-layer img 0 70 50 RGB-IMAGE "Indexed no alpha 75%" 75 LAYER-MODE-NORMAL-LEGACY))
         (alp (add-layer img 0 90 65 RGBA-IMAGE "Indexed alpha 50%" 50 LAYER-MODE-NORMAL-LEGACY))
         (hid (add-layer img 0 65 40 RGBA-IMAGE "Hidden indexed alpha" 100 LAYER-MODE-DIFFERENCE-LEGACY))
         (chn (add-channel img "Indexed channel" 40 '(0 200 255))))
    (paint-generic img bg 1)
    (paint-generic img opq 4)
    (paint-generic img alp 8)
    (paint-generic img hid 13)
    (paint-channel img chn 2)
    (place opq 85 65)
    (place alp -10 12)
    (place hid 60 30)
    (gimp-item-set-visible hid FALSE)
    ; 16 colours, no dithering, keep unused entries out
    (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE TRUE "")
    (save-sample stage "indexed" img)))

; layer sizes around the 64x64 tile size, for both 3- and 4-byte pixels
(define (make-tile-edges stage)
  (reset-context)
  (let* ((img (new-image 200 150 RGB))
         (bg (add-layer img 0 200 150 RGB-IMAGE "Background 200x150" 100 LAYER-MODE-NORMAL-LEGACY))
         (s130 (add-layer img 0 130 70 RGBA-IMAGE "130x70" 100 LAYER-MODE-NORMAL-LEGACY))
         (s100 (add-layer img 0 100 37 RGB-IMAGE "100x37 no alpha" 100 LAYER-MODE-NORMAL-LEGACY))
         (s65 (add-layer img 0 65 65 RGBA-IMAGE "65x65" 100 LAYER-MODE-NORMAL-LEGACY))
         (s64 (add-layer img 0 64 64 RGB-IMAGE "64x64 no alpha" 100 LAYER-MODE-NORMAL-LEGACY))
         (s63 (add-layer img 0 63 63 RGBA-IMAGE "63x63" 100 LAYER-MODE-NORMAL-LEGACY))
         (s129 (add-layer img 0 129 3 RGBA-IMAGE "129x3" 100 LAYER-MODE-NORMAL-LEGACY))
         (s1x65 (add-layer img 0 1 65 RGB-IMAGE "1x65 no alpha" 100 LAYER-MODE-NORMAL-LEGACY))
         (s1 (add-layer img 0 1 1 RGBA-IMAGE "1x1" 100 LAYER-MODE-NORMAL-LEGACY)))
    (paint-generic img bg 2)
    (paint-generic img s130 5)
    (paint-generic img s100 7)
    (paint-generic img s65 10)
    (paint-generic img s64 12)
    (paint-generic img s63 14)
    (gradient s129 GRADIENT-LINEAR '(255 0 0) '(0 0 255) 0 0 129 0)
    (sel-rect img s129 64 0 65 2)
    (gimp-drawable-edit-clear s129)
    (gimp-selection-none img)
    (gradient s1x65 GRADIENT-LINEAR '(255 255 0) '(0 128 0) 0 0 0 65)
    (gimp-drawable-set-pixel s1 0 0 4 #(200 100 50 128))
    (place s130 60 75)
    (place s100 5 108)
    (place s65 130 8)
    (place s64 66 8)
    (place s63 2 2)
    (place s129 35 72)
    (place s1x65 190 40)
    (place s1 100 100)
    (save-sample stage "tile-edges" img)))

; layers at offsets: inside, negative, past the far edges, wider than the
; canvas, entirely outside, hidden
(define (make-offsets stage)
  (reset-context)
  (let* ((img (new-image 160 120 RGB))
         (bg (add-layer img 0 160 120 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (wide (add-layer img 0 240 30 RGBA-IMAGE "Wider than canvas at -40,70" 75 LAYER-MODE-NORMAL-LEGACY))
         (ins (add-layer img 0 60 40 RGBA-IMAGE "Inside at 10,20" 100 LAYER-MODE-NORMAL-LEGACY))
         (neg (add-layer img 0 70 50 RGBA-IMAGE "Negative at -30,-20" 100 LAYER-MODE-NORMAL-LEGACY))
         (far (add-layer img 0 70 50 RGBA-IMAGE "Past bottom-right at 120,90" 50 LAYER-MODE-NORMAL-LEGACY))
         (left (add-layer img 0 80 40 RGB-IMAGE "Left edge at -50,40 no alpha" 100 LAYER-MODE-NORMAL-LEGACY))
         (out (add-layer img 0 30 30 RGBA-IMAGE "Outside at 170,10" 100 LAYER-MODE-NORMAL-LEGACY))
         (hid (add-layer img 0 50 50 RGBA-IMAGE "Hidden at 40,50" 100 LAYER-MODE-NORMAL-LEGACY)))
    (paint-generic img bg 4)
    (paint-generic img wide 6)
    (paint-generic img ins 8)
    (paint-generic img neg 10)
    (paint-generic img far 12)
    (paint-generic img left 14)
    (paint-generic img out 1)
    (paint-generic img hid 3)
    (place wide -40 70)
    (place ins 10 20)
    (place neg -30 -20)
    (place far 120 90)
    (place left -50 40)
    (place out 170 10)
    (place hid 40 50)
    (gimp-item-set-visible hid FALSE)
    (save-sample stage "offsets" img)))

; several named channels with different opacities, colours, visibility
(define (make-channels stage)
  (reset-context)
  (let* ((img (new-image 160 120 RGB))
         (bg (add-layer img 0 160 120 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (top (add-layer img 0 100 80 RGBA-IMAGE "Layer over channels" 100 LAYER-MODE-NORMAL-LEGACY))
         (c0 (add-channel img "Red 50% shown" 50 '(255 0 0)))
         (c1 (add-channel img "Green 25% hidden" 25 '(0 255 0)))
         (c2 (add-channel img "Blue-grey 75%" 75 '(40 80 200)))
         (c3 (add-channel img "Black 100% hidden" 100 '(0 0 0))))
    (paint-generic img bg 5)
    (paint-generic img top 11)
    (place top 30 20)
    (paint-channel img c0 0)
    (paint-channel img c1 1)
    (paint-channel img c2 2)
    (paint-channel img c3 3)
    (gimp-item-set-visible c0 TRUE)
    (gimp-item-set-visible c1 FALSE)
    (gimp-item-set-visible c2 TRUE)
    (gimp-item-set-visible c3 FALSE)
    ; new channels start with show-masked on: leave it on for one only
    (gimp-channel-set-show-masked c0 FALSE)
    (gimp-channel-set-show-masked c1 FALSE)
    (gimp-channel-set-show-masked c2 TRUE)
    (gimp-channel-set-show-masked c3 FALSE)
    (save-sample stage "channels" img)))

; non-ASCII and long layer and channel names
(define (make-names stage)
  (reset-context)
  (let* ((img (new-image 120 90 RGB))
         (bg (add-layer img 0 120 90 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (u (add-layer img 0 80 60 RGBA-IMAGE "Ünïcödé – 日本語 🎨" 100 LAYER-MODE-NORMAL-LEGACY))
         (long (add-layer img 0 70 50 RGBA-IMAGE
                          "A deliberately long layer name, sixty characters long......."
                          100 LAYER-MODE-NORMAL-LEGACY))
         (greek (add-layer img 0 50 40 RGBA-IMAGE "Ελληνικά и кириллица" 75 LAYER-MODE-NORMAL-LEGACY))
         (emoji (add-layer img 0 30 30 RGBA-IMAGE "🎨🖌️" 100 LAYER-MODE-NORMAL-LEGACY))
         (c (add-channel img "Maske – 選択範囲" 50 '(255 0 255))))
    (paint-generic img bg 0)
    (paint-generic img u 2)
    (paint-generic img long 4)
    (paint-generic img greek 6)
    (paint-generic img emoji 8)
    (paint-channel img c 1)
    (place u 10 5)
    (place long 45 35)
    (place greek 5 45)
    (place emoji 85 5)
    (save-sample stage "names" img)))

; 150 x 300 dpi
(define (make-resolution stage)
  (reset-context)
  (let* ((img (new-image 96 64 RGB))
         (bg (add-layer img 0 96 64 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (l (add-layer img 0 50 40 RGBA-IMAGE "Layer at 150x300 dpi" 100 LAYER-MODE-NORMAL-LEGACY)))
    (gimp-image-set-resolution img 150 300)
    (paint-generic img bg 3)
    (paint-generic img l 9)
    (place l 30 12)
    (save-sample stage "resolution" img)))

; a photo-sized image: sky gradient, noise textures, flat areas, sharp edges
(define (make-photo stage)
  (reset-context)
  (let* ((img (new-image 1000 700 RGB))
         (bg (add-layer img 0 1000 700 RGB-IMAGE "Landscape" 100 LAYER-MODE-NORMAL-LEGACY))
         (glow (add-layer img 0 460 400 RGBA-IMAGE "Sun glow" 85 LAYER-MODE-NORMAL-LEGACY))
         (fg (add-layer img 0 620 300 RGBA-IMAGE "Foreground shapes" 100 LAYER-MODE-NORMAL-LEGACY)))
    ; sky
    (gradient bg GRADIENT-LINEAR '(30 60 140) '(235 190 150) 0 0 0 470)
    ; ground: solid noise tinted green by a multiply fill
    (sel-rect img bg 0 470 1000 230)
    (plug-in-solid-noise RUN-NONINTERACTIVE img bg FALSE TRUE 4242 3 6.0 2.5)
    (gimp-context-set-paint-mode LAYER-MODE-MULTIPLY)
    (fill bg '(120 170 80))
    (gimp-context-set-paint-mode LAYER-MODE-NORMAL)
    ; gravel patch with RGB noise
    (sel-rect img bg 700 560 260 110)
    (fill bg '(140 130 120))
    (plug-in-rgb-noise RUN-NONINTERACTIVE img bg FALSE FALSE 0.25 0.25 0.25 0)
    ; flat building with sharp edges and a checkerboard of windows
    (sel-rect img bg 640 250 200 240)
    (fill bg '(90 90 100))
    (sel-rect img bg 660 270 160 120)
    (gimp-context-set-foreground '(250 230 140))
    (gimp-context-set-background '(40 40 60))
    (plug-in-checkerboard RUN-NONINTERACTIVE img bg FALSE 20)
    (sel-rect img bg 720 420 40 70)
    (fill bg '(60 40 30))
    ; a flat blue lake
    (sel-ellipse img bg 380 520 300 90)
    (fill bg '(60 110 170))
    (gimp-selection-none img)
    ; glow: radial fade to alpha 0, hsv noise on a part of it
    (gimp-drawable-edit-clear glow)
    (gradient-fade glow GRADIENT-RADIAL '(255 230 160) 230 200 450 200)
    (sel-ellipse img glow 170 140 120 120)
    (gradient glow GRADIENT-RADIAL '(255 255 240) '(255 190 80) 230 200 290 200)
    (gimp-selection-none img)
    (place glow 560 -80)
    ; foreground: bushes with gradients and noise, a semi-transparent pane,
    ; and a cleared area that keeps its colour
    (sel-ellipse img fg 0 120 240 180)
    (gradient fg GRADIENT-LINEAR '(50 120 40) '(10 40 15) 0 120 0 300)
    (sel-ellipse img fg 180 80 260 220)
    (gradient fg GRADIENT-RADIAL '(80 150 60) '(20 60 20) 300 150 440 150)
    (plug-in-hsv-noise RUN-NONINTERACTIVE img fg 2 10 30 40)
    (sel-rect img fg 470 40 140 200)
    (gimp-context-set-opacity 55)
    (fill fg '(200 230 255))
    (gimp-context-set-opacity 100)
    (sel-rect img fg 500 60 60 60)
    (fill fg '(255 60 60))
    (gimp-drawable-edit-clear fg)
    (gimp-selection-none img)
    (place fg 40 420)
    (save-sample stage "photo" img)))

; layer groups, nested, one hidden; groups in legacy normal mode
(define (make-group stage)
  (reset-context)
  (let* ((img (new-image 200 150 RGB))
         (bg (add-layer img 0 200 150 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (gb (add-group img 0 "Group B hidden" 100))
         (b1 (add-layer img gb 90 70 RGBA-IMAGE "B1" 100 LAYER-MODE-NORMAL-LEGACY))
         (ga (add-group img 0 "Group A 75%" 75))
         (a2 (add-layer img ga 80 60 RGBA-IMAGE "A2 in group" 100 LAYER-MODE-NORMAL-LEGACY))
         (inner (add-group img ga "Inner group" 100))
         (leaf (add-layer img inner 50 50 RGBA-IMAGE "Inner leaf 50%" 50 LAYER-MODE-NORMAL-LEGACY))
         (a1 (add-layer img ga 70 50 RGBA-IMAGE "A1 multiply" 100 LAYER-MODE-MULTIPLY-LEGACY))
         (top (add-layer img 0 60 40 RGBA-IMAGE "Top layer outside groups" 100 LAYER-MODE-NORMAL-LEGACY)))
    (paint-generic img bg 7)
    (paint-generic img b1 1)
    (paint-generic img a2 3)
    (paint-generic img leaf 5)
    (paint-generic img a1 9)
    (paint-generic img top 13)
    (place b1 100 70)
    (place a2 20 30)
    (place leaf 120 20)
    (place a1 60 60)
    (place top 130 100)
    (gimp-item-set-visible gb FALSE)
    (save-sample stage "group" img)))

(define (make-all stage)
  (make-demo stage)
  (make-rgb-modes stage)
  (make-v2-modes stage)
  (make-gray stage)
  (make-indexed stage)
  (make-tile-edges stage)
  (make-offsets stage)
  (make-channels stage)
  (make-names stage)
  (make-resolution stage)
  (make-photo stage)
  (make-group stage)
  (let ((p (open-output-file (string-append stage "/done"))))
    (display "ok" p) (newline p) (close-output-port p)))
