; Script-Fu for GIMP 2.10 (batch mode) that builds the samples of the newer
; XCF layout: versions 7 to 13, with the precision field, zlib tiles, 64-bit
; offsets, components wider than a byte and the newer layer modes.
;
; Not meant to be run by hand: samples/make-samples.sh feeds make-samples.scm
; (whose helpers this file uses) and then this file to GIMP, followed by
; (make-newer-all "STAGE-DIR" "ZLIB-SEED").  ZLIB-SEED is an XCF file with
; zlib tiles: GIMP keeps the compression of a file it loaded, and batch mode
; has no other way to choose zlib.
;
; Besides what record-sample writes, each sample NAME gets:
;   NAME.version           the version GIMP must have written (checked later)
; and, for every precision other than 8-bit non-linear, these replace the
; exports of record-sample:
;   NAME.layer-I.png       layer I of a copy converted to 8-bit non-linear
;                          (no dithering): GIMP's own 8-bit view of it
;   NAME.channel-I.png     channel I as the alpha of an opaque layer that
;                          the channel masks, in that converted copy: alpha
;                          is converted linearly, so this is the channel's
;                          coverage at 8 bits (exporting the channel itself
;                          would bend it through the sRGB curve)
;   NAME.composite.png     the merge of that copy
; make-samples.sh turns the channel's RGBA PNG into a grey PNG.

(define (write-version stage name version)
  (let ((p (open-output-file (string-append stage "/" name ".version"))))
    (display version p) (newline p) (close-output-port p)))

; Float components for gimp-drawable-set-pixel on a 32-bit float drawable:
; the bytes of each value in this machine's (little-endian) order.
(define (float-bytes value)
  (cond ((= value 2.0) '(0 0 0 64))
        ((= value 1.0) '(0 0 128 63))
        ((= value 0.5) '(0 0 0 63))
        ((= value -0.5) '(0 0 0 191))
        (else '(0 0 0 0))))

(define (float-pixel values)
  (list->vector (apply append (map float-bytes values))))

; Exports of a sample whose precision is not 8-bit non-linear: see above.
(define (record-converted-exports stage name)
  (let* ((xcf (string-append stage "/" name ".xcf"))
         (img (car (gimp-xcf-load 0 xcf xcf)))
         (pre (string-append stage "/" name "."))
         (chans (vector->list (cadr (gimp-image-get-channels img))))
         (w (car (gimp-image-width img)))
         (h (car (gimp-image-height img)))
         (type (if (= (car (gimp-image-base-type img)) GRAY) GRAYA-IMAGE RGBA-IMAGE))
         ; one opaque layer per channel, holding the channel's values as alpha
         (holders
          (map (lambda (ch)
                 (let ((l (car (gimp-layer-new img w h type "coverage" 100 LAYER-MODE-NORMAL))))
                   (gimp-image-insert-layer img l 0 0)
                   (gimp-context-set-foreground '(255 255 255))
                   (gimp-drawable-fill l FILL-FOREGROUND)
                   (gimp-image-select-item img CHANNEL-OP-REPLACE ch)
                   (gimp-layer-add-mask l (car (gimp-layer-create-mask l ADD-MASK-SELECTION)))
                   (gimp-layer-remove-mask l MASK-APPLY)
                   (gimp-selection-none img)
                   l))
               chans)))
    (gimp-image-convert-precision img PRECISION-U8-GAMMA)
    (let loop ((c holders) (i 0))
      (if (pair? c)
          (begin
            (export-png img (car c) (string-append pre "channel-" (number->string i) ".png"))
            (gimp-image-remove-layer img (car c))
            (loop (cdr c) (+ i 1)))))
    (let loop ((w (walk-layers (vector->list (cadr (gimp-image-get-layers img))) 0 0)) (i 0))
      (if (pair? w)
          (begin
            (export-png img (car (car w)) (string-append pre "layer-" (number->string i) ".png"))
            (loop (cdr w) (+ i 1)))))
    (let ((merged (car (gimp-image-merge-visible-layers img CLIP-TO-IMAGE))))
      (export-png img merged (string-append pre "composite.png")))
    (gimp-image-delete img)))

; Saves IMG as NAME after converting it to PRECISION, and records it.
(define (save-newer-sample stage name img precision version)
  (if (not (= precision (car (gimp-image-get-precision img))))
      (gimp-image-convert-precision img precision))
  (write-version stage name version)
  (save-sample stage name img)
  (if (not (= precision PRECISION-U8-GAMMA))
      (record-converted-exports stage name)))

; An empty image that saves with zlib tiles: the seed, emptied and resized.
(define (zlib-image seed w h)
  (let* ((img (car (gimp-xcf-load 0 seed seed))))
    (gimp-image-undo-disable img)
    (for-each (lambda (l) (gimp-image-remove-layer img l))
              (vector->list (cadr (gimp-image-get-layers img))))
    (for-each (lambda (c) (gimp-image-remove-channel img c))
              (vector->list (cadr (gimp-image-get-channels img))))
    (gimp-image-resize img w h 0 0)
    (gimp-image-set-resolution img 72 72)
    img))

; A background, one layer with alpha at an offset, and a channel; painted at
; 8-bit non-linear, before any precision conversion.
(define (fill-basic img bg-type layer-type mode k)
  (let* ((w (car (gimp-image-width img)))
         (h (car (gimp-image-height img)))
         (bg (add-layer img 0 w h bg-type "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (l (add-layer img 0 (- w 10) (- h 10) layer-type "Layer 75%" 75 mode))
         (c (add-channel img "Channel 50%" 50 '(0 128 255))))
    (paint-generic img bg k)
    (paint-generic img l (+ k 5))
    (paint-channel img c (modulo k 4))
    (place l 6 5)
    l))

(define (make-precision-sample stage name w h precision version mode k)
  (reset-context)
  (let ((img (new-image w h RGB)))
    (fill-basic img RGB-IMAGE RGBA-IMAGE mode k)
    (save-newer-sample stage name img precision version)))

; 32-bit float: a pixel outside 0..1 (red 2.0, green -0.5), which GIMP and a
; host must clamp.
(define (make-float-sample stage name precision)
  (reset-context)
  (let* ((img (new-image 80 30 RGB))
         (l (fill-basic img RGB-IMAGE RGBA-IMAGE LAYER-MODE-NORMAL 6)))
    (gimp-image-convert-precision img precision)
    (gimp-drawable-set-pixel l 0 0 16 (float-pixel '(2.0 -0.5 0.5 1.0)))
    (gimp-drawable-set-pixel l 1 0 16 (float-pixel '(0.5 2.0 -0.5 0.5)))
    (save-newer-sample stage name img precision 12)))

(define (make-gray-u32 stage)
  (reset-context)
  (let ((img (new-image 80 30 GRAY)))
    (fill-basic img GRAY-IMAGE GRAYA-IMAGE LAYER-MODE-MULTIPLY-LEGACY 3)
    (save-newer-sample stage "gray-u32-linear" img PRECISION-U32-LINEAR 12)))

; the newer modes, one per cell over a gradient background (8-bit, v11)
(define newer-modes
  (list (list LAYER-MODE-NORMAL "Normal")
        (list LAYER-MODE-MULTIPLY "Multiply")
        (list LAYER-MODE-SCREEN "Screen")
        (list LAYER-MODE-OVERLAY "Overlay")
        (list LAYER-MODE-LCH-HUE "LCh hue")
        (list LAYER-MODE-LCH-COLOR "LCh color")
        (list LAYER-MODE-SOFTLIGHT "Soft light")
        (list LAYER-MODE-EXCLUSION "Exclusion")))

(define (make-newer-modes stage)
  (write-version stage "newer-modes" 11)
  (make-mode-grid stage "newer-modes" newer-modes 4 48 40))

; Overlay and LCh modes without any mode from 28 on: version 9
(define (make-overlay-v9 stage)
  (write-version stage "overlay-v9" 9)
  (make-mode-grid stage "overlay-v9"
                  (list (list LAYER-MODE-OVERLAY "Overlay")
                        (list LAYER-MODE-LCH-CHROMA "LCh chroma")
                        (list LAYER-MODE-LCH-LIGHTNESS "LCh lightness")
                        (list LAYER-MODE-MULTIPLY-LEGACY "Multiply legacy"))
                  2 64 48))

(define (make-zlib-v8 stage seed)
  (reset-context)
  (let ((img (zlib-image seed 130 70)))
    (fill-basic img RGB-IMAGE RGBA-IMAGE LAYER-MODE-SCREEN-LEGACY 2)
    (save-newer-sample stage "zlib-v8" img PRECISION-U8-GAMMA 8)))

(define (make-zlib-float stage seed)
  (reset-context)
  (let ((img (zlib-image seed 80 30)))
    (fill-basic img RGB-IMAGE RGBA-IMAGE LAYER-MODE-MULTIPLY 9)
    (save-newer-sample stage "zlib-float-linear" img PRECISION-FLOAT-LINEAR 12)))

; groups in newer modes (8-bit, v11); with MASK, the outer group gets a mask (v13)
(define (make-newer-group stage name mask version)
  (reset-context)
  (let* ((img (new-image 130 70 RGB))
         (bg (add-layer img 0 130 70 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL))
         (outer (add-group img 0 "Group normal 75%" 75))
         (a (add-layer img outer 70 50 RGBA-IMAGE "A screen" 100 LAYER-MODE-SCREEN))
         (inner (add-group img outer "Inner group multiply" 100))
         (leaf (add-layer img inner 60 40 RGBA-IMAGE "Inner leaf 50%" 50 LAYER-MODE-NORMAL))
         (top (add-layer img 0 40 30 RGBA-IMAGE "Top layer" 100 LAYER-MODE-NORMAL)))
    (gimp-layer-set-mode outer LAYER-MODE-NORMAL)
    (gimp-layer-set-mode inner LAYER-MODE-MULTIPLY)
    (paint-generic img bg 4)
    (paint-generic img a 8)
    (paint-generic img leaf 11)
    (paint-generic img top 1)
    (place a 10 10)
    (place leaf 50 20)
    (place top 85 35)
    (if mask
        (let ((m (car (gimp-layer-create-mask outer ADD-MASK-WHITE))))
          (gimp-layer-add-mask outer m)
          (gradient m GRADIENT-LINEAR '(255 255 255) '(0 0 0) 0 0 130 0)))
    (write-version stage name version)
    (save-sample stage name img)))

(define (make-newer-all stage seed)
  (make-newer-modes stage)
  (make-overlay-v9 stage)
  (make-precision-sample stage "linear-u8" 130 70 PRECISION-U8-LINEAR 7 LAYER-MODE-MULTIPLY-LEGACY 1)
  (make-precision-sample stage "u16-gamma" 80 30 PRECISION-U16-GAMMA 12 LAYER-MODE-NORMAL-LEGACY 2)
  (make-precision-sample stage "u16-linear" 80 30 PRECISION-U16-LINEAR 12 LAYER-MODE-SCREEN 3)
  (make-precision-sample stage "half-linear" 80 30 PRECISION-HALF-LINEAR 12 LAYER-MODE-NORMAL 4)
  (make-precision-sample stage "double-gamma" 70 20 PRECISION-DOUBLE-GAMMA 12 LAYER-MODE-NORMAL 5)
  (make-float-sample stage "float-linear" PRECISION-FLOAT-LINEAR)
  (make-float-sample stage "float-gamma" PRECISION-FLOAT-GAMMA)
  (make-gray-u32 stage)
  (make-zlib-v8 stage seed)
  (make-zlib-float stage seed)
  (make-newer-group stage "group-newer" #f 11)
  (make-newer-group stage "group-mask" #t 13)
  (let ((p (open-output-file (string-append stage "/done-newer"))))
    (display "ok" p) (newline p) (close-output-port p)))
