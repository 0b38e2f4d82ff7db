; Script-Fu for GIMP 2.10 (batch mode) that builds the samples of layer
; groups nested in groups, layer masks, text layers, floating selections and
; every layer mode GIMP 2.10 can set.
;
; Not meant to be run by hand: samples/make-samples.sh feeds make-samples.scm
; and make-newer-samples.scm (whose helpers this file uses) and then this
; file to GIMP, followed by (make-extended-all "STAGE-DIR").  GIMP must run
; with its fonts (without -f) for the text sample.
;
; Besides what record-sample writes (which includes mask-I.png for every
; layer mask), a sample NAME may get:
;   NAME.extra.txt         "image <key> <values>" lines that make-samples.sh
;                          copies into facts.json as they are: facts of the
;                          making that the file cannot tell (the modes GIMP
;                          refused)

; A layer mask on L, white to start with, that PAINT (a procedure of the
; mask) then paints; applied or not.  Call it while L is at 0,0, before
; (place ...): the mask moves with its layer.
(define (add-mask img l paint applied)
  (let ((m (car (gimp-layer-create-mask l ADD-MASK-WHITE))))
    (gimp-layer-add-mask l m)
    (paint m)
    (gimp-selection-none img)
    (gimp-layer-set-apply-mask l (if applied TRUE FALSE))
    m))

; mask painters: a gradient from white to black across the mask, and a white
; ellipse on black with a grey block
(define (mask-gradient m)
  (gradient m GRADIENT-LINEAR '(255 255 255) '(0 0 0) 0 0 (dw m) (quotient (dh m) 3)))

(define (mask-ellipse-on img)
  (lambda (m)
    (fill m '(0 0 0))
    (sel-ellipse img m (quotient (dw m) 8) (quotient (dh m) 8)
                 (quotient (* 3 (dw m)) 4) (quotient (* 3 (dh m)) 4))
    (fill m '(255 255 255))
    (sel-rect img m 0 0 (q (dw m) 3) (q (dh m) 3))
    (fill m '(128 128 128))
    (gimp-selection-none img)))

(define (mask-radial m)
  (gradient m GRADIENT-RADIAL '(255 255 255) '(0 0 0)
            (quotient (dw m) 2) (quotient (dh m) 2) (dw m) (quotient (dh m) 2)))

(define (add-newer-group img parent name opacity mode)
  (let ((g (add-group img parent name opacity)))
    (gimp-layer-set-mode g mode)
    g))

; ---------------------------------------------------------------- groups-nested
; Groups three levels deep, in the newer modes (v13 for the group masks):
;   Top layer
;   Outer 80% masked            normal group, 80 %, gradient mask
;     Pass-through 70%          pass-through group, 70 %
;       PT difference masked    difference, ellipse mask, mask not applied
;       PT screen               screen
;     Inner normal 60%          normal group, 60 %
;       Innermost pass-through  pass-through group, 100 %, radial mask
;         Deep overlay 70%      overlay, 70 %
;         Deep multiply masked  multiply, gradient mask
;       Inner leaf masked       normal, ellipse mask
;     Outer leaf                normal
;   Hidden group                normal group, hidden
;     Hidden child
;   Background
(define (make-groups-nested stage)
  (reset-context)
  (let* ((img (new-image 200 150 RGB))
         (bg (add-layer img 0 200 150 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL))
         (hidden (add-newer-group img 0 "Hidden group" 100 LAYER-MODE-NORMAL))
         (hchild (add-layer img hidden 80 60 RGBA-IMAGE "Hidden child" 100 LAYER-MODE-NORMAL))
         (outer (add-newer-group img 0 "Outer 80% masked" 80 LAYER-MODE-NORMAL))
         (oleaf (add-layer img outer 120 90 RGBA-IMAGE "Outer leaf" 100 LAYER-MODE-NORMAL))
         (inner (add-newer-group img outer "Inner normal 60%" 60 LAYER-MODE-NORMAL))
         (ileaf (add-layer img inner 90 70 RGBA-IMAGE "Inner leaf masked" 100 LAYER-MODE-NORMAL))
         (deepest (add-newer-group img inner "Innermost pass-through" 100 LAYER-MODE-PASS-THROUGH))
         (dmul (add-layer img deepest 70 60 RGBA-IMAGE "Deep multiply masked" 100 LAYER-MODE-MULTIPLY))
         (dover (add-layer img deepest 60 50 RGBA-IMAGE "Deep overlay 70%" 70 LAYER-MODE-OVERLAY))
         (pt (add-newer-group img outer "Pass-through 70%" 70 LAYER-MODE-PASS-THROUGH))
         (ptscreen (add-layer img pt 80 50 RGBA-IMAGE "PT screen" 100 LAYER-MODE-SCREEN))
         (ptdiff (add-layer img pt 70 60 RGBA-IMAGE "PT difference masked" 100 LAYER-MODE-DIFFERENCE))
         (top (add-layer img 0 50 40 RGBA-IMAGE "Top layer" 100 LAYER-MODE-NORMAL)))
    (paint-generic img bg 6)
    (paint-generic img hchild 2)
    (paint-generic img oleaf 4)
    (paint-generic img ileaf 8)
    (paint-generic img dmul 10)
    (paint-generic img dover 12)
    (paint-generic img ptscreen 14)
    (paint-generic img ptdiff 1)
    (paint-generic img top 3)
    (add-mask img ileaf (mask-ellipse-on img) #t)
    (add-mask img dmul mask-gradient #t)
    (add-mask img ptdiff (mask-ellipse-on img) #f)
    (place hchild 60 40)
    (place oleaf 10 10)
    (place ileaf 30 50)
    (place dmul 90 30)
    (place dover 120 70)
    (place ptscreen 20 80)
    (place ptdiff 110 5)
    (place top 145 105)
    (gimp-item-set-visible hidden FALSE)
    ; group masks last: a group's size follows its children
    (add-mask img deepest mask-radial #t)
    (add-mask img outer mask-gradient #t)
    (write-version stage "groups-nested" 13)
    (save-sample stage "groups-nested" img)))

; ---------------------------------------------------------------- masks
; Layer masks on layers in legacy modes (so the file stays version 0):
; applied and not, on a layer at an offset that reaches past the canvas, on
; a layer without alpha, on a hidden layer, and one made from the alpha.
(define (make-masks stage)
  (reset-context)
  (let* ((img (new-image 160 120 RGB))
         (bg (add-layer img 0 160 120 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL-LEGACY))
         (hid (add-layer img 0 50 40 RGBA-IMAGE "Hidden masked" 100 LAYER-MODE-NORMAL-LEGACY))
         (noalpha (add-layer img 0 60 40 RGB-IMAGE "No alpha masked 75%" 75 LAYER-MODE-NORMAL-LEGACY))
         (offset (add-layer img 0 80 60 RGBA-IMAGE "Offset 95,70 masked multiply" 100 LAYER-MODE-MULTIPLY-LEGACY))
         (fromalpha (add-layer img 0 60 50 RGBA-IMAGE "Mask from alpha" 100 LAYER-MODE-NORMAL-LEGACY))
         (off (add-layer img 0 70 50 RGBA-IMAGE "Mask not applied" 100 LAYER-MODE-NORMAL-LEGACY))
         (on (add-layer img 0 70 50 RGBA-IMAGE "Mask applied" 100 LAYER-MODE-NORMAL-LEGACY)))
    (paint-generic img bg 9)
    (paint-generic img hid 11)
    (paint-generic img noalpha 13)
    (paint-generic img offset 15)
    (paint-generic img fromalpha 3)
    (paint-generic img off 5)
    (paint-generic img on 7)
    (add-mask img hid mask-radial #t)
    (add-mask img noalpha mask-gradient #t)
    (add-mask img offset mask-radial #t)
    (gimp-layer-add-mask fromalpha (car (gimp-layer-create-mask fromalpha ADD-MASK-ALPHA)))
    (add-mask img off (mask-ellipse-on img) #f)
    (add-mask img on mask-gradient #t)
    (place hid 100 5)
    (place noalpha 40 62)
    (place offset 95 70)
    (place fromalpha 5 65)
    (place off 85 8)
    (place on 8 8)
    (gimp-item-set-visible hid FALSE)
    (write-version stage "masks" 0)
    (save-sample stage "masks" img)))

; ---------------------------------------------------------------- text
; Text layers (gimp-text-fontname makes a text layer when given no drawable)
; in two fonts, one at 60.3 % in multiply, over a gradient.
(define (text-layer img x y text size font)
  (car (gimp-text-fontname img -1 x y text 0 TRUE size PIXELS font)))

(define (make-text stage)
  (reset-context)
  (let* ((img (new-image 200 80 RGB))
         (bg (add-layer img 0 200 80 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL)))
    (paint-generic img bg 2)
    (gimp-context-set-foreground '(20 30 120))
    (let ((hello (text-layer img 8 4 "Hello, XCF!" 30 "DejaVu Sans Bold")))
      (gimp-item-set-name hello "Hello text"))
    (gimp-context-set-foreground '(200 40 40))
    (let ((second (text-layer img 12 44 "Grüße – ½ ✓" 24 "DejaVu Serif")))
      (gimp-item-set-name second "Serif text 60.3% multiply")
      (gimp-layer-set-opacity second 60.3)
      (gimp-layer-set-mode second LAYER-MODE-MULTIPLY))
    (write-version stage "text" 11)
    (save-sample stage "text" img)))

; ---------------------------------------------------------------- floating selections
; A selection floated off a drawable (gimp-selection-float) floats over it
; until anchored; the file keeps it as a layer at the top of the stack.
(define (float-off img d x y w h dx dy)
  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE x y w h)
  (let ((f (car (gimp-selection-float d dx dy))))
    (gimp-selection-none img)
    f))

; save-sample without (gimp-selection-none), which must not touch the float
(define (save-floating-sample stage name img)
  (let ((xcf (string-append stage "/" name ".xcf")))
    (gimp-xcf-save 0 img (vector-ref (cadr (gimp-image-get-layers img)) 0) xcf xcf)
    (gimp-image-delete img)
    (record-sample stage name)))

; over a layer: part of "Base" floated 12,8 away, at 75 % in multiply
(define (make-floating stage)
  (reset-context)
  (let* ((img (new-image 160 120 RGB))
         (bg (add-layer img 0 160 120 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL))
         (base (add-layer img 0 120 90 RGBA-IMAGE "Base" 100 LAYER-MODE-NORMAL)))
    (paint-generic img bg 1)
    (paint-generic img base 6)
    (place base 20 15)
    (let ((f (float-off img base 40 30 50 40 12 8)))
      (gimp-layer-set-opacity f 75)
      (gimp-layer-set-mode f LAYER-MODE-MULTIPLY))
    (write-version stage "floating" 11)
    (save-floating-sample stage "floating" img)))

; over a channel: part of a channel floated away
(define (make-floating-channel stage)
  (reset-context)
  (let* ((img (new-image 120 90 RGB))
         (bg (add-layer img 0 120 90 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL))
         (c (add-channel img "Channel under a float" 50 '(255 0 0))))
    (paint-generic img bg 3)
    (paint-channel img c 1)
    (float-off img c 10 10 40 30 30 20)
    (write-version stage "floating-channel" 11)
    (save-floating-sample stage "floating-channel" img)))

; over a layer mask: part of a mask floated away
(define (make-floating-mask stage)
  (reset-context)
  (let* ((img (new-image 120 90 RGB))
         (bg (add-layer img 0 120 90 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL))
         (l (add-layer img 0 100 70 RGBA-IMAGE "Masked layer" 100 LAYER-MODE-NORMAL)))
    (paint-generic img bg 5)
    (paint-generic img l 9)
    (let ((m (add-mask img l mask-gradient #t)))
      (place l 10 10)
      (float-off img m 15 15 40 30 25 25))
    (write-version stage "floating-mask" 11)
    (save-floating-sample stage "floating-mask" img)))

; ---------------------------------------------------------------- all-modes
; One cell per layer mode GIMP 2.10 lets a layer have, over a common
; backdrop: a gradient with a grey ramp across each row of cells, and in the
; bottom fifth of each cell, a cleared half (alpha 0) and a half at alpha
; 128, so that every mode also meets a transparent and a half-transparent
; backdrop.  Modes GIMP refuses (or changes) are probed first and recorded.

(define all-mode-names
  (list (list LAYER-MODE-NORMAL-LEGACY "Normal legacy")
        (list LAYER-MODE-DISSOLVE "Dissolve")
        (list LAYER-MODE-BEHIND-LEGACY "Behind legacy")
        (list LAYER-MODE-MULTIPLY-LEGACY "Multiply legacy")
        (list LAYER-MODE-SCREEN-LEGACY "Screen legacy")
        (list LAYER-MODE-OVERLAY-LEGACY "Overlay legacy")
        (list LAYER-MODE-DIFFERENCE-LEGACY "Difference legacy")
        (list LAYER-MODE-ADDITION-LEGACY "Addition legacy")
        (list LAYER-MODE-SUBTRACT-LEGACY "Subtract legacy")
        (list LAYER-MODE-DARKEN-ONLY-LEGACY "Darken only legacy")
        (list LAYER-MODE-LIGHTEN-ONLY-LEGACY "Lighten only legacy")
        (list LAYER-MODE-HSV-HUE-LEGACY "HSV hue legacy")
        (list LAYER-MODE-HSV-SATURATION-LEGACY "HSV saturation legacy")
        (list LAYER-MODE-HSL-COLOR-LEGACY "HSL color legacy")
        (list LAYER-MODE-HSV-VALUE-LEGACY "HSV value legacy")
        (list LAYER-MODE-DIVIDE-LEGACY "Divide legacy")
        (list LAYER-MODE-DODGE-LEGACY "Dodge legacy")
        (list LAYER-MODE-BURN-LEGACY "Burn legacy")
        (list LAYER-MODE-HARDLIGHT-LEGACY "Hard light legacy")
        (list LAYER-MODE-SOFTLIGHT-LEGACY "Soft light legacy")
        (list LAYER-MODE-GRAIN-EXTRACT-LEGACY "Grain extract legacy")
        (list LAYER-MODE-GRAIN-MERGE-LEGACY "Grain merge legacy")
        (list LAYER-MODE-COLOR-ERASE-LEGACY "Color erase legacy")
        (list LAYER-MODE-OVERLAY "Overlay")
        (list LAYER-MODE-LCH-HUE "LCh hue")
        (list LAYER-MODE-LCH-CHROMA "LCh chroma")
        (list LAYER-MODE-LCH-COLOR "LCh color")
        (list LAYER-MODE-LCH-LIGHTNESS "LCh lightness")
        (list LAYER-MODE-NORMAL "Normal")
        (list LAYER-MODE-BEHIND "Behind")
        (list LAYER-MODE-MULTIPLY "Multiply")
        (list LAYER-MODE-SCREEN "Screen")
        (list LAYER-MODE-DIFFERENCE "Difference")
        (list LAYER-MODE-ADDITION "Addition")
        (list LAYER-MODE-SUBTRACT "Subtract")
        (list LAYER-MODE-DARKEN-ONLY "Darken only")
        (list LAYER-MODE-LIGHTEN-ONLY "Lighten only")
        (list LAYER-MODE-HSV-HUE "HSV hue")
        (list LAYER-MODE-HSV-SATURATION "HSV saturation")
        (list LAYER-MODE-HSL-COLOR "HSL color")
        (list LAYER-MODE-HSV-VALUE "HSV value")
        (list LAYER-MODE-DIVIDE "Divide")
        (list LAYER-MODE-DODGE "Dodge")
        (list LAYER-MODE-BURN "Burn")
        (list LAYER-MODE-HARDLIGHT "Hard light")
        (list LAYER-MODE-SOFTLIGHT "Soft light")
        (list LAYER-MODE-GRAIN-EXTRACT "Grain extract")
        (list LAYER-MODE-GRAIN-MERGE "Grain merge")
        (list LAYER-MODE-VIVID-LIGHT "Vivid light")
        (list LAYER-MODE-PIN-LIGHT "Pin light")
        (list LAYER-MODE-LINEAR-LIGHT "Linear light")
        (list LAYER-MODE-HARD-MIX "Hard mix")
        (list LAYER-MODE-EXCLUSION "Exclusion")
        (list LAYER-MODE-LINEAR-BURN "Linear burn")
        (list LAYER-MODE-LUMA-DARKEN-ONLY "Luma darken only")
        (list LAYER-MODE-LUMA-LIGHTEN-ONLY "Luma lighten only")
        (list LAYER-MODE-LUMINANCE "Luminance")
        (list LAYER-MODE-COLOR-ERASE "Color erase")
        (list LAYER-MODE-ERASE "Erase")
        (list LAYER-MODE-MERGE "Merge")
        (list LAYER-MODE-SPLIT "Split")
        (list LAYER-MODE-PASS-THROUGH "Pass-through")))

; Which of MODES a plain layer of a scratch image takes as it is: returns
; (kept refused changed), refused as (mode ...) and changed as
; ((asked got) ...).  A refused mode raises an error, which catch turns
; into the symbol refused.
(define (probe-modes modes)
  (let* ((img (new-image 8 8 RGB))
         (l (add-layer img 0 8 8 RGBA-IMAGE "probe" 100 LAYER-MODE-NORMAL)))
    (let loop ((m modes) (kept '()) (refused '()) (changed '()))
      (if (null? m)
          (begin
            (gimp-image-delete img)
            (list (reverse kept) (reverse refused) (reverse changed)))
          (let ((mode (car (car m))))
            (gimp-layer-set-mode l LAYER-MODE-NORMAL)
            (let* ((r (catch 'refused (gimp-layer-set-mode l mode)))
                   (got (car (gimp-layer-get-mode l))))
              (cond ((eq? r 'refused) (loop (cdr m) kept (cons mode refused) changed))
                    ((= got mode) (loop (cdr m) (cons (car m) kept) refused changed))
                    (else (loop (cdr m) kept refused (cons (list mode got) changed))))))))))

(define all-modes-opacities (list 100 85 60.3 35))

(define (make-all-modes stage)
  (reset-context)
  (let* ((probe (probe-modes all-mode-names))
         ; pass-through is for groups: it gets a group cell of its own
         (modes (append (car probe) (list (list LAYER-MODE-PASS-THROUGH "Pass-through group"))))
         (cols 8) (cw 40) (ch 30)
         (rows (quotient (+ (length modes) (- cols 1)) cols))
         (w (* cols cw)) (h (* rows ch))
         (img (new-image w h RGB))
         (bg (add-layer img 0 w h RGBA-IMAGE "Backdrop" 100 LAYER-MODE-NORMAL)))
    (gradient bg GRADIENT-LINEAR '(20 40 200) '(250 220 30) 0 0 w 0)
    (let loop ((r 0))
      (if (< r rows)
          (begin
            (sel-rect img bg 0 (+ (* r ch) (quotient ch 3)) w (quotient ch 4))
            (gradient bg GRADIENT-LINEAR '(0 0 0) '(255 255 255) 0 0 w 0)
            (loop (+ r 1)))))
    (let loop ((i 0))
      (if (< i (* rows cols))
          (let ((x (* cw (modulo i cols)))
                (y (+ (* ch (quotient i cols)) (- ch (quotient ch 5)))))
            (sel-rect img bg x y (quotient cw 2) (quotient ch 5))
            (gimp-drawable-edit-clear bg)
            (sel-rect img bg (+ x (quotient cw 2)) y (quotient cw 2) (quotient ch 5))
            (gimp-drawable-edit-clear bg)
            (gimp-context-set-opacity 50)
            (fill bg '(128 128 128))
            (gimp-context-set-opacity 100)
            (loop (+ i 1)))))
    (gimp-selection-none img)
    (let loop ((m modes) (i 0))
      (if (pair? m)
          (let* ((mode (car (car m)))
                 (op (list-ref all-modes-opacities (modulo i 4)))
                 (label (string-append (cadr (car m)) " " (number->string op) "%"))
                 (x (* cw (modulo i cols)))
                 (y (* ch (quotient i cols))))
            (if (= mode LAYER-MODE-PASS-THROUGH)
                (let* ((g (add-newer-group img 0 label op LAYER-MODE-PASS-THROUGH))
                       (child (add-layer img g cw ch RGBA-IMAGE "Multiply in pass-through" 100
                                         LAYER-MODE-MULTIPLY)))
                  (paint-generic img child i)
                  (place child x y))
                (let ((l (add-layer img 0 cw ch RGBA-IMAGE label op mode)))
                  (paint-generic img l i)
                  (place l x y)))
            (loop (cdr m) (+ i 1)))))
    (let ((p (open-output-file (string-append stage "/all-modes.extra.txt"))))
      (write-fact p "image" "refused_modes" (cadr probe))
      (write-fact p "image" "changed_modes" (apply append (caddr probe)))
      (close-output-port p))
    (write-version stage "all-modes" 11)
    (save-sample stage "all-modes" img)))

(define (make-extended-all stage)
  (make-groups-nested stage)
  (make-masks stage)
  (make-text stage)
  (make-floating stage)
  (make-floating-channel stage)
  (make-floating-mask stage)
  (make-all-modes stage)
  (let ((p (open-output-file (string-append stage "/done-extended"))))
    (display "ok" p) (newline p) (close-output-port p)))
