; Script-Fu for GIMP 3.0 (batch mode) that builds the samples GIMP 3 saves:
; groups with masks, and layers carrying layer effects (non-destructive
; filters), which GIMP 3 saves in its newest XCF versions.
;
; Not meant to be run by hand: samples/make-samples.sh runs it through
; ../../shared/gimp3.sh, followed by (make-gimp3-all "/data"), or by
; (make-gimp3-flattened-all "/data" (list NAME ...)) for the flattened
; pictures alone.  GIMP 3's Script-Fu is not 2.10's: gimp-image-get-layers
; gives just the vector, items have gimp-drawable-get-width and the like,
; files are saved and exported by extension with gimp-file-save, and export
; works on a whole image.  It writes, for every sample NAME, the same files as
; make-samples.scm (NAME.xcf, NAME.facts.txt, NAME.layer-I.png,
; NAME.mask-I.png, NAME.channel-I.png, NAME.composite.png) and
; NAME.flattened-gimp3.png, GIMP 3's flattened picture, made as
; export-flattened of make-samples.scm makes GIMP 2.10's.
;
; An export of a layer is made from a new image that holds a copy of the
; layer alone, at 100 % in normal mode, at 0,0, without its mask and without
; its effects: the stored pixels.  NAME.effects-I.png is the same copy with
; its effects kept.  Layer exports keep the colour of pixels of alpha 0, the
; flattened picture does not (as in make-samples.scm).
;
; Every step runs under catch: an error is written to /data/errors.txt (and
; the batch goes on), since an uncaught error leaves GIMP 3 waiting.

(define error-port #f)
(define (note . xs)
  (if (not error-port) (set! error-port (open-output-file "/data/errors.txt")))
  (write xs error-port) (newline error-port))
(define (guard what thunk)
  (catch (begin (note 'failed what) #f) (thunk)))

(define (new-image w h)
  (let ((img (car (gimp-image-new w h RGB))))
    (gimp-image-undo-disable img)
    (gimp-image-set-resolution img 72 72)
    img))

(define (add-layer img parent w h name opacity mode)
  (let ((l (car (gimp-layer-new img name w h RGBA-IMAGE opacity mode))))
    (gimp-image-insert-layer img l parent 0)
    (gimp-layer-set-offsets l 0 0)
    l))

(define (add-group img parent name opacity mode)
  (let ((g (car (gimp-group-layer-new img name))))
    (gimp-image-insert-layer img g parent 0)
    (gimp-layer-set-mode g mode)
    (gimp-layer-set-opacity g opacity)
    g))

(define (dw d) (car (gimp-drawable-get-width d)))
(define (dh d) (car (gimp-drawable-get-height d)))
(define (q a b) (max 1 (quotient a b)))

(define (gradient d type c1 c2 x1 y1 x2 y2)
  (gimp-context-set-foreground c1)
  (gimp-context-set-background c2)
  (gimp-context-set-gradient-fg-bg-rgb)
  (gimp-drawable-edit-gradient-fill d type 0 FALSE 1 0 FALSE x1 y1 x2 y2))

(define (fill d color)
  (gimp-context-set-foreground color)
  (gimp-drawable-edit-fill d FILL-FOREGROUND))

(define (sel-rect img x y w h)
  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE x y (max 1 w) (max 1 h)))
(define (sel-ellipse img x y w h)
  (gimp-image-select-ellipse img CHANNEL-OP-REPLACE x y (max 1 w) (max 1 h)))

; Content for a layer at 0,0: a gradient over its left three quarters, a
; flat block and an ellipse; its right quarter is a colour fading to alpha 0
; (colour 0 under alpha 0).  Nothing is cleared, so no pixel of alpha 0
; keeps a colour.
(define (paint img d c1 c2 c3)
  (let ((w (dw d)) (h (dh d)))
    (sel-rect img 0 0 (- w (q w 4)) h)
    (gradient d GRADIENT-LINEAR c1 c2 0 0 w h)
    (sel-rect img (quotient w 8) (quotient h 6) (q w 3) (q h 3))
    (fill d c3)
    (sel-ellipse img (quotient w 2) (quotient h 3) (q w 3) (q h 2))
    (gradient d GRADIENT-RADIAL c2 c3 (+ (quotient w 2) (quotient w 6)) (+ (quotient h 3) (quotient h 4))
              (quotient w 2) (quotient h 3))
    (sel-rect img (- w (q w 4)) 0 (q w 4) h)
    (gimp-context-set-foreground c1)
    (gimp-context-set-gradient-fg-transparent)
    (gimp-drawable-edit-gradient-fill d GRADIENT-LINEAR 0 FALSE 1 0 FALSE (- w (q w 4)) 0 w 0)
    (gimp-context-set-gradient-fg-bg-rgb)
    (gimp-selection-none img)))

(define (add-mask img l paint-mask applied)
  (let ((m (car (gimp-layer-create-mask l ADD-MASK-WHITE))))
    (gimp-layer-add-mask l m)
    (paint-mask m)
    (gimp-selection-none img)
    (gimp-layer-set-apply-mask l (if applied TRUE FALSE))
    m))

(define (mask-gradient m)
  (gradient m GRADIENT-LINEAR '(255 255 255) '(0 0 0) 0 0 (dw m) (quotient (dh m) 3)))

(define (mask-ellipse img)
  (lambda (m)
    (fill m '(0 0 0))
    (sel-ellipse img (quotient (dw m) 8) (quotient (dh m) 8) (quotient (* 3 (dw m)) 4) (quotient (* 3 (dh m)) 4))
    (fill m '(255 255 255))
    (gimp-selection-none img)))

; ---------------------------------------------------------------- facts and exports

(define (write-fact port scope key val)
  (display scope port) (display " " port) (display key port) (display " " port)
  (cond ((list? val) (let loop ((v val) (first #t))
                       (if (pair? v) (begin (if (not first) (display " " port))
                                            (display (car v) port) (loop (cdr v) #f)))))
        ((vector? val) (write-fact port scope key (vector->list val)))
        (else (display val port)))
  (newline port))

(define (layers-of img) (vector->list (car (gimp-image-get-layers img))))
(define (children-of g) (vector->list (car (gimp-item-get-children g))))
(define (group? l) (= 1 (car (gimp-item-is-group l))))

(define (walk-layers items parent depth)
  (if (null? items)
      '()
      (let* ((l (car items)) (kids (if (group? l) (children-of l) '())))
        (append (list (list l parent depth))
                (walk-layers kids l (+ depth 1))
                (walk-layers (cdr items) parent depth)))))

(define (index-of x lst)
  (let loop ((l lst) (i 0))
    (cond ((null? l) -1) ((= (car l) x) i) (else (loop (cdr l) (+ i 1))))))

; PNG export of the whole of IMG; KEEP-TRANSPARENT keeps the colour of
; pixels of alpha 0 ("save-transparent", save-trans of 2.10's exporter)
(define (save-png img path keep-transparent)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file path #:compression 9
                   #:save-transparent (if keep-transparent TRUE FALSE)))

(define (drop-filters d)
  (for-each (lambda (f) (gimp-drawable-filter-delete f))
            (vector->list (car (gimp-drawable-get-filters d)))))

; A new image of L's size holding a copy of L alone, at 0,0; KEEP-EFFECTS
; keeps its filters, WHITE fills it with opaque white and applies its mask
; (a group is merged into a plain layer first).
(define (layer-alone img l keep-effects white)
  (let* ((w (dw l)) (h (dh l))
         (one (car (gimp-image-new-with-precision w h (car (gimp-image-get-base-type img))
                                                  (car (gimp-image-get-precision img)))))
         (c (car (gimp-layer-new-from-drawable l one))))
    (gimp-image-undo-disable one)
    (gimp-image-insert-layer one c 0 0)
    (gimp-layer-set-offsets c 0 0)
    (gimp-layer-set-opacity c 100)
    (gimp-layer-set-mode c LAYER-MODE-NORMAL)
    (gimp-item-set-visible c TRUE)
    (if (not keep-effects) (drop-filters c))
    (if white
        (begin
          (if (group? c) (set! c (car (gimp-group-layer-merge c))))
          (drop-filters c)
          (gimp-drawable-fill c FILL-WHITE)
          (gimp-layer-set-apply-mask c TRUE)
          (gimp-layer-remove-mask c MASK-APPLY))
        (if (not (= -1 (car (gimp-layer-get-mask c))))
            (gimp-layer-remove-mask c MASK-DISCARD)))
    one))

(define (export-layer img l keep-effects white path)
  (let ((one (layer-alone img l keep-effects white)))
    (save-png one path #t)
    (gimp-image-delete one)))

(define (export-flattened img path)
  (let* ((dup (car (gimp-image-duplicate img)))
         (w (car (gimp-image-get-width dup)))
         (h (car (gimp-image-get-height dup))))
    (gimp-image-undo-disable dup)
    (if (not (= (car (gimp-image-get-base-type dup)) RGB)) (gimp-image-convert-rgb dup))
    (let ((base (car (gimp-layer-new dup "transparent base" w h RGBA-IMAGE 100 LAYER-MODE-NORMAL))))
      (gimp-image-insert-layer dup base 0 (length (layers-of dup)))
      (gimp-drawable-fill base FILL-TRANSPARENT))
    (let ((merged (car (gimp-image-merge-visible-layers dup CLIP-TO-IMAGE))))
      (gimp-layer-resize-to-image-size merged)
      (if (= 0 (car (gimp-drawable-has-alpha merged))) (gimp-layer-add-alpha merged))
      (if (not (= (car (gimp-image-get-precision dup)) 150))
          (gimp-image-convert-precision dup 150))
      (save-png dup path #f))
    (gimp-image-delete dup)))

(define (export-composite img path)
  (let* ((dup (car (gimp-image-duplicate img))))
    (gimp-image-merge-visible-layers dup CLIP-TO-IMAGE)
    (save-png dup path #t)
    (gimp-image-delete dup)))

(define (write-layer-facts port img l i parent depth ids pre)
  (let* ((scope (string-append "layer " (number->string i)))
         (g (car (gimp-item-is-group l)))
         (mask (car (gimp-layer-get-mask l)))
         (filters (vector->list (car (gimp-drawable-get-filters l))))
         ; each fact on its own: a procedure this GIMP lacks costs only its fact
         (fact (lambda (key thunk)
                 (catch (note 'no-fact key i) (write-fact port scope key (thunk))))))
    (fact "name" (lambda () (car (gimp-item-get-name l))))
    (fact "width" (lambda () (dw l)))
    (fact "height" (lambda () (dh l)))
    (fact "offset_x" (lambda () (car (gimp-drawable-get-offsets l))))
    (fact "offset_y" (lambda () (cadr (gimp-drawable-get-offsets l))))
    (fact "opacity" (lambda () (car (gimp-layer-get-opacity l))))
    (fact "mode" (lambda () (car (gimp-layer-get-mode l))))
    (fact "visible" (lambda () (car (gimp-item-get-visible l))))
    (fact "type" (lambda () (car (gimp-drawable-type l))))
    (fact "has_alpha" (lambda () (car (gimp-drawable-has-alpha l))))
    (fact "bpp" (lambda () (car (gimp-drawable-get-bpp l))))
    (fact "is_group" (lambda () g))
    (fact "parent" (lambda () (if (= parent 0) -1 (index-of parent ids))))
    (fact "depth" (lambda () depth))
    (fact "position" (lambda () (car (gimp-image-get-item-position img l))))
    (fact "children" (lambda () (if (= g 1) (length (children-of l)) 0)))
    (fact "blend_space" (lambda () (car (gimp-layer-get-blend-space l))))
    (fact "composite_space" (lambda () (car (gimp-layer-get-composite-space l))))
    (fact "composite_mode" (lambda () (car (gimp-layer-get-composite-mode l))))
    (fact "lock_alpha" (lambda () (car (gimp-layer-get-lock-alpha l))))
    (fact "is_text" (lambda () (car (gimp-item-id-is-text-layer l))))
    (fact "is_floating" (lambda () (car (gimp-layer-is-floating-sel l))))
    (fact "has_mask" (lambda () (if (= mask -1) 0 1)))
    (if (not (= mask -1))
        (begin
          (fact "apply_mask" (lambda () (car (gimp-layer-get-apply-mask l))))
          (fact "show_mask" (lambda () (car (gimp-layer-get-show-mask l))))
          (fact "edit_mask" (lambda () (car (gimp-layer-get-edit-mask l))))))
    (fact "effects" (lambda () (length filters)))
    (if (pair? filters)
        (begin
          (fact "effect_ops" (lambda () (map (lambda (f) (car (gimp-drawable-filter-get-operation-name f))) filters)))
          (fact "effect_opacities" (lambda () (map (lambda (f) (car (gimp-drawable-filter-get-opacity f))) filters)))
          (fact "effect_blend_modes" (lambda () (map (lambda (f) (car (gimp-drawable-filter-get-blend-mode f))) filters)))
          (fact "effect_visible" (lambda () (map (lambda (f) (car (gimp-drawable-filter-get-visible f))) filters)))))
    (guard (list "export layer" i)
           (lambda () (export-layer img l #f #f (string-append pre "layer-" (number->string i) ".png"))))
    (if (pair? filters)
        (guard (list "export effects" i)
               (lambda () (export-layer img l #t #f (string-append pre "effects-" (number->string i) ".png")))))
    (if (not (= mask -1))
        (guard (list "export mask" i)
               (lambda () (export-layer img l #f #t (string-append pre "mask-" (number->string i) ".png")))))))

(define (record-sample dir name)
  (let* ((xcf (string-append dir "/" name ".xcf"))
         (img (car (gimp-file-load RUN-NONINTERACTIVE xcf)))
         (port (open-output-file (string-append dir "/" name ".facts.txt")))
         (pre (string-append dir "/" name "."))
         (top (layers-of img))
         (walk (walk-layers top 0 0))
         (ids (map car walk))
         (res (gimp-image-get-resolution img)))
    (write-fact port "image" "made_by" (string-append "GIMP " (car (gimp-version))))
    (write-fact port "image" "width" (car (gimp-image-get-width img)))
    (write-fact port "image" "height" (car (gimp-image-get-height img)))
    (write-fact port "image" "base_type" (car (gimp-image-get-base-type img)))
    (write-fact port "image" "precision" (car (gimp-image-get-precision img)))
    (write-fact port "image" "dpi_x" (car res))
    (write-fact port "image" "dpi_y" (cadr res))
    (write-fact port "image" "toplevel_layers" (length top))
    (let loop ((w walk) (i 0))
      (if (pair? w)
          (begin
            (guard (list "facts of layer" i)
                   (lambda () (write-layer-facts port img (car (car w)) i (cadr (car w)) (caddr (car w)) ids pre)))
            (loop (cdr w) (+ i 1)))))
    (close-output-port port)
    (guard "composite" (lambda () (export-composite img (string-append pre "composite.png"))))
    (guard "flattened" (lambda () (export-flattened img (string-append pre "flattened-gimp3.png"))))
    (gimp-image-delete img)))

; saves IMG as DIR/NAME.xcf and records it; the loaded file is also saved
; as NAME.xcf.gz, .xcf.bz2 and .xcf.xz (make-samples.sh keeps them only if
; they hold the bytes of NAME.xcf)
(define (save-sample dir name img)
  (gimp-selection-none img)
  (gimp-file-save RUN-NONINTERACTIVE img (string-append dir "/" name ".xcf") -1)
  (gimp-image-delete img)
  (record-sample dir name)
  (let ((loaded (car (gimp-file-load RUN-NONINTERACTIVE (string-append dir "/" name ".xcf")))))
    (for-each (lambda (ext)
                (guard (list "compressed" name ext)
                       (lambda () (gimp-file-save RUN-NONINTERACTIVE loaded
                                                  (string-append dir "/" name ".xcf" ext) -1))))
              (list ".gz" ".bz2" ".xz"))
    (gimp-image-delete loaded)))

; ---------------------------------------------------------------- the samples

; groups and masks, as GIMP 3 saves them:
;   Top masked, not applied     normal, ellipse mask switched off
;   Masked at 20,70             normal, ellipse mask
;   Outer 75% masked            normal group, 75 %, gradient mask
;     Pass-through              pass-through group
;       Child screen 60%        screen, 60 %
;       Child multiply          multiply
;     Leaf                      normal
;   Background
; The masks of layers are outside the groups: a masked layer inside a group
; leaves colour under alpha 0 in the group's stored projection, which GIMP
; 3's export of the group (computed again) does not keep.
(define (make-gimp3-groups-masks dir)
  (gimp-context-set-defaults)
  (let* ((img (new-image 160 120))
         (bg (add-layer img 0 160 120 "Background" 100 LAYER-MODE-NORMAL))
         (outer (add-group img 0 "Outer 75% masked" 75 LAYER-MODE-NORMAL))
         (leaf (add-layer img outer 90 70 "Leaf" 100 LAYER-MODE-NORMAL))
         (pt (add-group img outer "Pass-through" 100 LAYER-MODE-PASS-THROUGH))
         (mul (add-layer img pt 70 60 "Child multiply" 100 LAYER-MODE-MULTIPLY))
         (scr (add-layer img pt 60 50 "Child screen 60%" 60 LAYER-MODE-SCREEN))
         (masked (add-layer img 0 70 45 "Masked at 20,70" 100 LAYER-MODE-NORMAL))
         (top (add-layer img 0 60 45 "Top masked, not applied" 100 LAYER-MODE-NORMAL)))
    (fill bg '(90 120 160))
    (sel-rect img 0 60 160 30)
    (gradient bg GRADIENT-LINEAR '(0 0 0) '(255 255 255) 0 0 160 0)
    (gimp-selection-none img)
    (paint img leaf '(230 57 70) '(29 53 87) '(255 183 3))
    (paint img mul '(168 218 220) '(69 123 157) '(251 133 0))
    (paint img scr '(106 153 78) '(188 71 73) '(120 0 255))
    (paint img top '(255 0 110) '(58 134 255) '(241 250 238))
    (paint img masked '(33 158 188) '(2 48 71) '(255 190 11))
    (add-mask img masked (mask-ellipse img) #t)
    (add-mask img top (mask-ellipse img) #f)
    (gimp-layer-set-offsets leaf 10 10)
    (gimp-layer-set-offsets mul 60 30)
    (gimp-layer-set-offsets scr 30 55)
    (gimp-layer-set-offsets top 95 70)
    (gimp-layer-set-offsets masked 20 70)
    (add-mask img outer mask-gradient #t)
    (save-sample dir "gimp3-groups-masks" img)))

; layer effects: a blur on one layer, an inversion at 60 % on another, and a
; blur that is switched off on a third; GIMP applies the visible ones when it
; shows or flattens the image, the file also keeps the pixels before them
(define (add-effect d op name opacity . props)
  (let ((f (car (gimp-drawable-filter-new d op name))))
    (apply gimp-drawable-filter-configure (append (list f LAYER-MODE-REPLACE opacity) props))
    (gimp-drawable-append-filter d f)
    f))

(define (make-gimp3-effects dir)
  (gimp-context-set-defaults)
  (let* ((img (new-image 160 120))
         (bg (add-layer img 0 160 120 "Background" 100 LAYER-MODE-NORMAL))
         (off (add-layer img 0 60 50 "Blur switched off" 100 LAYER-MODE-NORMAL))
         (inv (add-layer img 0 70 60 "Inverted 60%" 100 LAYER-MODE-NORMAL))
         (blur (add-layer img 0 80 60 "Blurred" 100 LAYER-MODE-NORMAL)))
    (gradient bg GRADIENT-LINEAR '(20 40 200) '(250 220 30) 0 0 160 0)
    (paint img off '(106 153 78) '(188 71 73) '(120 0 255))
    (paint img inv '(168 218 220) '(69 123 157) '(251 133 0))
    (paint img blur '(230 57 70) '(29 53 87) '(255 183 3))
    (add-effect blur "gegl:gaussian-blur" "Blur 3" 1.0 "std-dev-x" 3.0 "std-dev-y" 3.0)
    (add-effect inv "gegl:invert-gamma" "Invert" 0.6)
    (let ((f (add-effect off "gegl:gaussian-blur" "Blur off" 1.0 "std-dev-x" 4.0 "std-dev-y" 4.0)))
      (gimp-drawable-filter-set-visible f FALSE)
      (gimp-drawable-update off 0 0 -1 -1))
    (gimp-layer-set-offsets blur 10 10)
    (gimp-layer-set-offsets inv 70 20)
    (gimp-layer-set-offsets off 40 65)
    (save-sample dir "gimp3-effects" img)))

(define (done dir what)
  (let ((p (open-output-file (string-append dir "/" what))))
    (display "ok" p) (newline p) (close-output-port p)))

(define (make-gimp3-all dir)
  (guard "gimp3-groups-masks" (lambda () (make-gimp3-groups-masks dir)))
  (guard "gimp3-effects" (lambda () (make-gimp3-effects dir)))
  (if error-port (close-output-port error-port))
  (done dir "done-gimp3"))

; GIMP 3's flattened pictures of committed files: DIR/NAME.xcf gives
; DIR/NAME.flattened-gimp3.png
(define (make-gimp3-flattened-all dir names)
  (for-each (lambda (name)
              (guard (list "flattened" name)
                     (lambda ()
                       (let* ((xcf (string-append dir "/" name ".xcf"))
                              (img (car (gimp-file-load RUN-NONINTERACTIVE xcf))))
                         (export-flattened img (string-append dir "/" name ".flattened-gimp3.png"))
                         (gimp-image-delete img)))))
            names)
  (if error-port (close-output-port error-port))
  (done dir "done-gimp3-flattened"))
