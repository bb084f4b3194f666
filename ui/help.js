// SPDX-License-Identifier: AGPL-3.0-or-later
// All of the page's wording: hover help, player bar and export panel, in
// English, Czech and Spanish, and the panel's own printed words. Behaviour
// lives in the other modules, so the words can be edited here without touching
// them. Titles stay English because they name the labels printed on the panel;
// the player bar's labels are translated, so its titles follow them.

export const HELP_DELAY_MS = 600;

const HELP = {
  en: {
    learn: {
      title: 'Learn target',
      what: 'Listens to the vocal and sets Target to its level.',
      how: 'Press it and play about ten seconds of singing. Pauses and breaths are ignored. Press again to cancel.',
    },
    target: {
      title: 'Target',
      what: 'The level the rider aims the vocal at, as RMS.',
      how: "Use Learn target first. Set it far from the vocal's own level and the plugin just makes it louder or quieter.",
    },
    range: {
      title: 'Range',
      what: 'How far the rider may move the gain, up and down.',
      how: '6 dB each way suits most vocals. More catches bigger swings but also lifts room tone between words.',
    },
    rangeUp: {
      title: 'Range Up',
      what: 'The most the rider may boost.',
      how: 'Set it by how quiet your quietest usable phrase is. Too much and breaths come up with the vocal.',
    },
    rangeDown: {
      title: 'Range Down',
      what: 'The most the rider may cut.',
      how: 'Usually the same as Range Up. Lower it if loud lines start to sound held back.',
    },
    speed: {
      title: 'Speed',
      what: 'How fast the gain may move, in dB per second. Cuts move twice as fast as boosts.',
      how: '40 keeps the gain with the vocal. Below about 20 it arrives late, so a phrase can jump before the rider catches it.',
    },
    tolerance: {
      title: 'Tolerance',
      what: 'A deadband around the target where the gain does not move at all.',
      how: '0 lets the rider aim at the target the whole time. Raise it only if the gain fidgets on a steady vocal.',
    },
    idleThreshold: {
      title: 'Idle Threshold',
      what: 'Below this level the rider holds its gain instead of boosting silence.',
      how: 'Set it above your breaths and below your quietest real singing.',
    },
    idleReturn: {
      title: 'Idle Return',
      what: 'At 0 the gain holds through pauses. Otherwise it drifts back to 0 dB over this time.',
      how: 'Leave it at 0 unless long gaps start with a leftover boost or cut.',
    },
    musicSensitivity: {
      title: 'Music Sensitivity',
      what: 'How much the backing track on the sidechain moves the target.',
      how: '0 ignores the sidechain. Try 0.3 to 0.5. Make sure the music really reaches the sidechain input.',
    },
    musicCalibration: {
      title: 'Music Calibration',
      what: 'The music level at which the target is left where it is.',
      how: "Set it to your backing track's typical level.",
    },
    lookahead: {
      title: 'Lookahead',
      what: 'How far ahead the rider listens, so the gain moves before a loud phrase arrives.',
      how: '100 ms gives the rider room to move before a loud phrase arrives. Shorten it only when you sing through the plugin live; it is delay your DAW compensates.',
    },
    detectorWindow: {
      title: 'Detector',
      what: 'How long a window the level is averaged over.',
      how: '50 ms keeps the rider close to the vocal. Longer smooths the moves but makes them late.',
    },
    kWeighting: {
      title: 'K-Weighting',
      what: 'Makes the rider respond to perceived loudness rather than raw energy.',
      how: 'Leave it on for voice.',
    },
    bloom: {
      title: 'Bloom',
      what: 'Adds a second harmonic for warmth. Nothing else: no clipping, no odd harmonics.',
      how: 'Start around 20 to 40 %. It sounds the same on quiet and loud phrases.',
    },
    grid: {
      title: 'Grid',
      what: 'A broad presence lift around 2 to 3 kHz.',
      how: '100 % is about +4 dB near 2.7 kHz, which is a lot. Start low.',
    },
    ride: {
      title: 'Ride',
      what: 'The gain the rider applies. In Ride mode the plugin writes it; in Read mode it follows your automation.',
      how: 'Record it as automation in Ride mode, then switch to Read to play it back and edit it.',
      howLv2: "Ardour does not record an LV2 plugin's own moves: to record the ride there, use Tolvane's VST3 and keep its window open. Read plays any lane you draw.",
    },
    outputTrim: {
      title: 'Output',
      what: 'Final level trim, before the limiter.',
      how: 'Match the bypassed level so you judge the riding, not a volume change.',
    },
    ceiling: {
      title: 'Ceiling',
      what: 'The loudest sample the plugin lets out.',
      how: 'The rider will not boost past it and the limiter holds it there. -1 dBFS is a safe default.',
    },
    limiter: {
      title: 'Limiter',
      what: 'Peak safety: stops boosts at the ceiling and catches any peak that still gets past.',
      how: 'Leave it on. Below the ceiling it does nothing at all.',
    },
    mode: {
      title: 'Ride / Read',
      what: 'Ride: the plugin computes the gain. Read: the gain follows the Ride automation from your DAW.',
      how: 'Stay in Ride unless you have recorded the ride and want to edit it by hand.',
    },
    bypass: {
      title: 'Bypass',
      what: 'Holds the gain at 0 dB and turns off the colour stages, without a click.',
      how: 'The meters keep running, and latency stays the same.',
    },
    preset: {
      title: 'Preset',
      what: 'Twelve factory starting points, from Gentle to Upfront. Standard matches the defaults.',
      how: 'A preset sets how the rider moves and the colour. It never changes Target, so a learned target stays.',
    },
    uiMode: {
      title: 'Simple / Advanced',
      what: 'Simple shows the controls most vocals need. Advanced shows everything.',
      how: 'Switching only hides controls. Every setting keeps its value and still works.',
    },
    manual: {
      title: 'Manual',
      what: 'Opens the full user manual in your browser.',
      how: '',
    },
    playerOpen: {
      title: 'Open',
      what: 'Opens a recording to play through Tolvane. While a file is open it replaces the audio input.',
      how: 'WAV, AIFF or FLAC, mono or stereo. You can also drag a file onto the window.',
      howWindows: 'WAV, AIFF or FLAC, mono or stereo.',
    },
    playerClose: {
      title: 'Close file',
      what: 'Closes the file and goes back to the audio input.',
      how: '',
    },
    playerRewind: {
      title: 'Back to the start',
      what: 'Moves the position to the beginning of the file.',
      how: '',
    },
    playerPlay: {
      title: 'Play',
      what: 'Plays the file through Tolvane from the position marker.',
      how: 'The space bar plays and pauses too.',
    },
    playerPosition: {
      title: 'Position',
      what: 'Where in the file you are.',
      how: 'Click or drag to jump.',
    },
    playerLoop: {
      title: 'Loop',
      what: 'Starts again from the beginning when the file ends.',
      how: 'Handy while you set a passage up by ear.',
    },
    playerCompare: {
      title: 'Original / Tolvane',
      what: 'Switches between the untouched recording and the processed one, without a jump.',
      how: 'It is the same switch as Bypass. Set Output so both sound equally loud before you judge.',
    },
    playerExport: {
      title: 'Export',
      what: 'Saves the whole file, processed with the current settings, as a new WAV.',
      how: 'Same length, sample rate and bit depth as the original. The original is never changed.',
    },
    history: {
      title: 'History',
      what: 'The last ten seconds: input level (taupe), target (teal dashes) and applied gain (amber, lower lane).',
      how: 'The amber line should drift between phrases, not twitch on every syllable.',
    },
    meter: {
      title: 'Gain and Out',
      what: 'Gain is the move being made. Out is the loudest sample leaving the plugin; the amber dashes mark the ceiling.',
      how: 'LIM shows limiting. CLIP means a sample passed 0 dBFS; click the meter to clear it.',
    },
  },

  // Czech: informal "ty", decimal commas, the typographic minus.
  cs: {
    learn: {
      title: 'Learn target',
      what: 'Poslouchá zpěv a nastaví Target na jeho úroveň.',
      how: 'Stiskni ho a pusť asi deset sekund zpěvu. Pauzy a nádechy se nepočítají. Dalším stiskem učení zrušíš.',
    },
    target: {
      title: 'Target',
      what: 'Úroveň, ke které plugin vokál vede, měřená jako RMS.',
      how: 'Nejdřív použij Learn target. Když ho nastavíš daleko od úrovně vokálu, plugin ho jen celý zesílí nebo zeslabí.',
    },
    range: {
      title: 'Range',
      what: 'Jak daleko smí plugin pohnout ziskem nahoru a dolů.',
      how: '6 dB na každou stranu sedí většině vokálů. Víc zachytí větší výkyvy, ale mezi slovy vytáhne i ruch místnosti.',
    },
    rangeUp: {
      title: 'Range Up',
      what: 'Největší zesílení, které plugin smí použít.',
      how: 'Nastav ho podle toho, jak tichá je tvoje nejtišší použitelná fráze. Když je ho moc, přijdou s vokálem nahoru i nádechy.',
    },
    rangeDown: {
      title: 'Range Down',
      what: 'Největší zeslabení, které plugin smí použít.',
      how: 'Obvykle stejně jako Range Up. Sniž ho, když hlasité pasáže začnou znít přibržděně.',
    },
    speed: {
      title: 'Speed',
      what: 'Jak rychle se smí zisk měnit, v dB za sekundu. Zeslabení jde dvakrát rychleji než zesílení.',
      how: '40 drží zisk s vokálem. Pod zhruba 20 přichází pozdě, takže fráze může vyskočit dřív, než ji plugin chytí.',
    },
    tolerance: {
      title: 'Tolerance',
      what: 'Pásmo kolem cíle, ve kterém se zisk vůbec nehýbe.',
      how: 'Při 0 plugin míří na cíl pořád. Zvyš ji jen tehdy, když zisk na vyrovnaném vokálu neklidně poskakuje.',
    },
    idleThreshold: {
      title: 'Idle Threshold',
      what: 'Pod touto úrovní plugin drží zisk a nezesiluje ticho.',
      how: 'Nastav ji nad úroveň svých nádechů a pod svůj nejtišší skutečný zpěv.',
    },
    idleReturn: {
      title: 'Idle Return',
      what: 'Při 0 zisk v pauzách drží. Jinak se za tuto dobu pomalu vrátí na 0 dB.',
      how: 'Nech ji na 0, pokud dlouhé mezery nezačínají se zbylým zesílením nebo zeslabením.',
    },
    musicSensitivity: {
      title: 'Music Sensitivity',
      what: 'Jak moc doprovod na sidechainu posouvá cíl.',
      how: '0 sidechain ignoruje. Zkus 0,3 až 0,5. Ověř, že hudba do vstupu sidechainu opravdu dorazí.',
    },
    musicCalibration: {
      title: 'Music Calibration',
      what: 'Úroveň hudby, při které cíl zůstane, kde je.',
      how: 'Nastav ji na typickou úroveň svého doprovodu.',
    },
    lookahead: {
      title: 'Lookahead',
      what: 'Jak daleko dopředu plugin poslouchá, aby se zisk pohnul dřív, než přijde hlasitá fráze.',
      how: '100 ms dává pluginu čas pohnout se dřív, než hlasitá fráze dorazí. Zkrať ho jen tehdy, když přes plugin zpíváš živě; je to zpoždění, které tvůj DAW vyrovnává.',
    },
    detectorWindow: {
      title: 'Detector',
      what: 'Přes jak dlouhé okno se úroveň průměruje.',
      how: '50 ms drží plugin blízko vokálu. Delší okno pohyby uhladí, ale zpozdí je.',
    },
    kWeighting: {
      title: 'K-Weighting',
      what: 'Plugin reaguje na vnímanou hlasitost, ne na holou energii.',
      how: 'U hlasu ho nech zapnutý.',
    },
    bloom: {
      title: 'Bloom',
      what: 'Přidá druhou harmonickou pro teplo. Nic jiného: žádné ořezávání, žádné liché harmonické.',
      how: 'Začni kolem 20 až 40 %. Na tichých i hlasitých frázích zní stejně.',
    },
    grid: {
      title: 'Grid',
      what: 'Široké zvýraznění prezence kolem 2 až 3 kHz.',
      how: '100 % je asi +4 dB kolem 2,7 kHz, a to je hodně. Začni nízko.',
    },
    ride: {
      title: 'Ride',
      what: 'Zisk, který plugin používá. V režimu Ride ho plugin zapisuje; v režimu Read sleduje tvoji automatizaci.',
      how: 'Nahraj ho jako automatizaci v režimu Ride, pak přepni na Read, přehraj ho a uprav.',
      howLv2: 'Ardour nenahrává pohyby, které LV2 plugin dělá sám: jízdu tam nahraj s VST3 verzí Tolvane a nech její okno otevřené. Read přehraje každou křivku, kterou nakreslíš.',
    },
    outputTrim: {
      title: 'Output',
      what: 'Konečné doladění úrovně, před limiterem.',
      how: 'Srovnej ho s úrovní při Bypass, ať posuzuješ vyrovnávání, a ne změnu hlasitosti.',
    },
    ceiling: {
      title: 'Ceiling',
      what: 'Nejhlasitější vzorek, který plugin pustí ven.',
      how: 'Plugin přes něj nezesílí a limiter ho tam udrží. \u22121 dBFS je bezpečná výchozí hodnota.',
    },
    limiter: {
      title: 'Limiter',
      what: 'Ochrana špiček: zastaví zesílení na stropu a chytí každou špičku, která i tak projde.',
      how: 'Nech ho zapnutý. Pod stropem nedělá vůbec nic.',
    },
    mode: {
      title: 'Ride / Read',
      what: 'Ride: zisk počítá plugin. Read: zisk sleduje automatizaci parametru Ride z tvého DAW.',
      how: 'Zůstaň v Ride, dokud nemáš jízdu nahranou a nechceš ji upravit ručně.',
    },
    bypass: {
      title: 'Bypass',
      what: 'Drží zisk na 0 dB a vypne barevné stupně, bez lupnutí.',
      how: 'Měřáky běží dál a latence zůstává stejná.',
    },
    preset: {
      title: 'Preset',
      what: 'Dvanáct továrních výchozích nastavení, od Gentle po Upfront. Standard odpovídá výchozím hodnotám.',
      how: 'Preset určuje, jak se plugin hýbe, a barvu. Target nikdy nemění, takže naučený cíl zůstane.',
    },
    uiMode: {
      title: 'Simple / Advanced',
      what: 'Simple ukazuje ovladače, které většina vokálů potřebuje. Advanced ukazuje všechno.',
      how: 'Přepnutí jen skrývá ovladače. Každé nastavení si drží hodnotu a dál funguje.',
    },
    manual: {
      title: 'Manual',
      what: 'Otevře úplný návod v tvém prohlížeči.',
      how: '',
    },
    playerOpen: {
      title: 'Otevřít',
      what: 'Otevře nahrávku, kterou přehraješ přes Tolvane. Dokud je soubor otevřený, nahrazuje zvukový vstup.',
      how: 'WAV, AIFF nebo FLAC, mono nebo stereo. Soubor můžeš taky přetáhnout do okna.',
      howWindows: 'WAV, AIFF nebo FLAC, mono nebo stereo.',
    },
    playerClose: {
      title: 'Zavřít soubor',
      what: 'Zavře soubor a vrátí se ke zvukovému vstupu.',
      how: '',
    },
    playerRewind: {
      title: 'Zpět na začátek',
      what: 'Přesune pozici na začátek souboru.',
      how: '',
    },
    playerPlay: {
      title: 'Přehrát',
      what: 'Přehraje soubor přes Tolvane od značky pozice.',
      how: 'Přehrávat a pozastavit můžeš i mezerníkem.',
    },
    playerPosition: {
      title: 'Pozice',
      what: 'Kde v souboru právě jsi.',
      how: 'Klikni nebo táhni a skočíš jinam.',
    },
    playerLoop: {
      title: 'Smyčka',
      what: 'Když soubor skončí, začne znovu od začátku.',
      how: 'Hodí se, když pasáž ladíš podle sluchu.',
    },
    playerCompare: {
      title: 'Originál / Tolvane',
      what: 'Přepíná mezi nedotčenou a zpracovanou nahrávkou, bez skoku.',
      how: 'Je to stejný přepínač jako Bypass. Než začneš posuzovat, nastav Output tak, aby obě zněly stejně hlasitě.',
    },
    playerExport: {
      title: 'Exportovat',
      what: 'Uloží celý soubor zpracovaný aktuálním nastavením jako nový WAV.',
      how: 'Stejná délka, vzorkovací frekvence i bitová hloubka jako originál. Originál se nikdy nezmění.',
    },
    history: {
      title: 'History',
      what: 'Posledních deset sekund: úroveň vstupu (šedohnědá), cíl (tyrkysové čárky) a použitý zisk (jantarová, spodní pruh).',
      how: 'Jantarová čára by se měla mezi frázemi pomalu posouvat, ne škubat na každé slabice.',
    },
    meter: {
      title: 'Gain a Out',
      what: 'Gain je právě prováděný pohyb. Out je nejhlasitější vzorek, který opouští plugin; jantarové čárky značí strop.',
      how: 'LIM ukazuje limitování. CLIP znamená, že vzorek přesáhl 0 dBFS; kliknutím na měřák ho smažeš.',
    },
  },

  // Latin American Spanish, informal "tú".
  es: {
    learn: {
      title: 'Learn target',
      what: 'Escucha la voz y ajusta Target a su nivel.',
      how: 'Presiónalo y reproduce unos diez segundos de canto. Las pausas y respiraciones no cuentan. Presiónalo de nuevo para cancelar.',
    },
    target: {
      title: 'Target',
      what: 'El nivel al que el plugin lleva la voz, medido como RMS.',
      how: 'Usa primero Learn target. Si lo pones lejos del nivel propio de la voz, el plugin solo la sube o la baja entera.',
    },
    range: {
      title: 'Range',
      what: 'Cuánto puede mover el plugin la ganancia, hacia arriba y hacia abajo.',
      how: '6 dB hacia cada lado sirven para la mayoría de las voces. Más rango atrapa cambios mayores, pero también sube el ruido de la sala entre palabras.',
    },
    rangeUp: {
      title: 'Range Up',
      what: 'Lo máximo que el plugin puede subir.',
      how: 'Ajústalo según qué tan baja es tu frase útil más suave. Si es demasiado, las respiraciones suben junto con la voz.',
    },
    rangeDown: {
      title: 'Range Down',
      what: 'Lo máximo que el plugin puede bajar.',
      how: 'Normalmente igual que Range Up. Bájalo si las líneas fuertes empiezan a sonar contenidas.',
    },
    speed: {
      title: 'Speed',
      what: 'Qué tan rápido puede moverse la ganancia, en dB por segundo. Las bajadas van el doble de rápido que las subidas.',
      how: '40 mantiene la ganancia al paso de la voz. Por debajo de unos 20 llega tarde, y una frase puede saltar antes de que el plugin la alcance.',
    },
    tolerance: {
      title: 'Tolerance',
      what: 'Una zona muerta alrededor del objetivo donde la ganancia no se mueve en absoluto.',
      how: 'Con 0 el plugin apunta al objetivo todo el tiempo. Súbela solo si la ganancia se inquieta con una voz estable.',
    },
    idleThreshold: {
      title: 'Idle Threshold',
      what: 'Por debajo de este nivel el plugin mantiene su ganancia en lugar de subir el silencio.',
      how: 'Ponlo por encima de tus respiraciones y por debajo de tu canto real más suave.',
    },
    idleReturn: {
      title: 'Idle Return',
      what: 'En 0 la ganancia se mantiene durante las pausas. Si no, vuelve poco a poco a 0 dB en este tiempo.',
      how: 'Déjalo en 0, a menos que los silencios largos empiecen con una subida o bajada sobrante.',
    },
    musicSensitivity: {
      title: 'Music Sensitivity',
      what: 'Cuánto mueve el objetivo la pista de acompañamiento del sidechain.',
      how: '0 ignora el sidechain. Prueba de 0.3 a 0.5. Asegúrate de que la música realmente llegue a la entrada del sidechain.',
    },
    musicCalibration: {
      title: 'Music Calibration',
      what: 'El nivel de la música con el que el objetivo se queda donde está.',
      how: 'Ajústalo al nivel típico de tu pista de acompañamiento.',
    },
    lookahead: {
      title: 'Lookahead',
      what: 'Cuánto escucha el plugin por adelantado, para que la ganancia se mueva antes de que llegue una frase fuerte.',
      how: '100 ms le dan al plugin margen para moverse antes de que llegue una frase fuerte. Acórtalo solo cuando cantes en vivo a través del plugin; es un retardo que tu DAW compensa.',
    },
    detectorWindow: {
      title: 'Detector',
      what: 'Sobre qué ventana de tiempo se promedia el nivel.',
      how: '50 ms mantienen el plugin cerca de la voz. Una ventana más larga suaviza los movimientos, pero los retrasa.',
    },
    kWeighting: {
      title: 'K-Weighting',
      what: 'Hace que el plugin responda a la sonoridad percibida y no a la energía bruta.',
      how: 'Déjalo activado para voz.',
    },
    bloom: {
      title: 'Bloom',
      what: 'Agrega un segundo armónico para dar calidez. Nada más: sin recorte, sin armónicos impares.',
      how: 'Empieza alrededor de 20 a 40 %. Suena igual en frases suaves y fuertes.',
    },
    grid: {
      title: 'Grid',
      what: 'Un realce de presencia amplio alrededor de 2 a 3 kHz.',
      how: '100 % son unos +4 dB cerca de 2.7 kHz, que es mucho. Empieza bajo.',
    },
    ride: {
      title: 'Ride',
      what: 'La ganancia que aplica el plugin. En modo Ride el plugin la escribe; en modo Read sigue tu automatización.',
      how: 'Grábala como automatización en modo Ride y luego cambia a Read para reproducirla y editarla.',
      howLv2: 'Ardour no graba los movimientos propios de un plugin LV2: para grabar ahí la ganancia, usa el VST3 de Tolvane con su ventana abierta. Read reproduce cualquier curva que dibujes.',
    },
    outputTrim: {
      title: 'Output',
      what: 'Ajuste final de nivel, antes del limitador.',
      how: 'Iguálalo con el nivel en bypass, para juzgar la nivelación y no un cambio de volumen.',
    },
    ceiling: {
      title: 'Ceiling',
      what: 'La muestra más fuerte que el plugin deja salir.',
      how: 'El plugin no sube más allá de este valor y el limitador lo mantiene ahí. -1 dBFS es un valor seguro.',
    },
    limiter: {
      title: 'Limiter',
      what: 'Seguridad de picos: detiene las subidas en el techo y atrapa cualquier pico que aun así pase.',
      how: 'Déjalo activado. Por debajo del techo no hace nada.',
    },
    mode: {
      title: 'Ride / Read',
      what: 'Ride: el plugin calcula la ganancia. Read: la ganancia sigue la automatización de Ride de tu DAW.',
      how: 'Quédate en Ride, a menos que hayas grabado la nivelación y quieras editarla a mano.',
    },
    bypass: {
      title: 'Bypass',
      what: 'Mantiene la ganancia en 0 dB y apaga las etapas de color, sin clics.',
      how: 'Los medidores siguen funcionando y la latencia no cambia.',
    },
    preset: {
      title: 'Preset',
      what: 'Doce puntos de partida de fábrica, de Gentle a Upfront. Standard coincide con los valores predeterminados.',
      how: 'Un preset define cómo se mueve el plugin y el color. Nunca cambia Target, así que un objetivo aprendido se conserva.',
    },
    uiMode: {
      title: 'Simple / Advanced',
      what: 'Simple muestra los controles que necesitan la mayoría de las voces. Advanced lo muestra todo.',
      how: 'Cambiar solo oculta controles. Cada ajuste conserva su valor y sigue funcionando.',
    },
    manual: {
      title: 'Manual',
      what: 'Abre el manual completo en el navegador de tu computadora.',
      how: '',
    },
    playerOpen: {
      title: 'Abrir',
      what: 'Abre una grabación para reproducirla a través de Tolvane. Mientras haya un archivo abierto, reemplaza la entrada de audio.',
      how: 'WAV, AIFF o FLAC, mono o estéreo. También puedes arrastrar un archivo a la ventana.',
      howWindows: 'WAV, AIFF o FLAC, mono o estéreo.',
    },
    playerClose: {
      title: 'Cerrar archivo',
      what: 'Cierra el archivo y vuelve a la entrada de audio.',
      how: '',
    },
    playerRewind: {
      title: 'Volver al inicio',
      what: 'Lleva la posición al inicio del archivo.',
      how: '',
    },
    playerPlay: {
      title: 'Reproducir',
      what: 'Reproduce el archivo a través de Tolvane desde la marca de posición.',
      how: 'La barra espaciadora también reproduce y pausa.',
    },
    playerPosition: {
      title: 'Posición',
      what: 'En qué parte del archivo estás.',
      how: 'Haz clic o arrastra para saltar.',
    },
    playerLoop: {
      title: 'Bucle',
      what: 'Vuelve a empezar desde el principio cuando termina el archivo.',
      how: 'Útil mientras ajustas un pasaje de oído.',
    },
    playerCompare: {
      title: 'Original / Tolvane',
      what: 'Cambia entre la grabación sin tocar y la procesada, sin saltos.',
      how: 'Es el mismo interruptor que Bypass. Ajusta Output para que ambas suenen igual de fuerte antes de juzgar.',
    },
    playerExport: {
      title: 'Exportar',
      what: 'Guarda el archivo completo, procesado con los ajustes actuales, como un WAV nuevo.',
      how: 'Misma duración, frecuencia de muestreo y profundidad de bits que el original. El original nunca cambia.',
    },
    history: {
      title: 'History',
      what: 'Los últimos diez segundos: nivel de entrada (gris topo), objetivo (guiones verde azulado) y ganancia aplicada (ámbar, carril inferior).',
      how: 'La línea ámbar debería desplazarse entre frases, no temblar en cada sílaba.',
    },
    meter: {
      title: 'Gain y Out',
      what: 'Gain es el movimiento que se está haciendo. Out es la muestra más fuerte que sale del plugin; los guiones ámbar marcan el techo.',
      how: 'LIM indica limitación. CLIP significa que una muestra pasó de 0 dBFS; haz clic en el medidor para borrarlo.',
    },
  },
};

const PLAYER = {
  en: {
    open: 'Open\u2026',
    noFile: 'No file open \u00b7 audio input',
    play: 'Play',
    pause: 'Pause',
    rewind: 'Back to the start',
    close: 'Close file',
    position: 'Position',
    loop: 'Loop',
    original: 'Original',
    tolvane: 'Tolvane',
    export: 'Export\u2026',
    dropHint: 'Drop a WAV, AIFF or FLAC file to open it',
    errors: {
      inputUnreadable: 'Could not read that file. Tolvane opens WAV, AIFF and FLAC.',
      unsupportedChannels: 'Only mono and stereo files can be opened.',
      unknown: 'The file could not be opened.',
    },
  },
  cs: {
    open: 'Otevřít\u2026',
    noFile: 'Žádný soubor \u00b7 zvukový vstup',
    play: 'Přehrát',
    pause: 'Pozastavit',
    rewind: 'Zpět na začátek',
    close: 'Zavřít soubor',
    position: 'Pozice',
    loop: 'Smyčka',
    original: 'Originál',
    tolvane: 'Tolvane',
    export: 'Exportovat\u2026',
    dropHint: 'Pusťte sem soubor WAV, AIFF nebo FLAC',
    errors: {
      inputUnreadable: 'Soubor nejde přečíst. Tolvane otevírá WAV, AIFF a FLAC.',
      unsupportedChannels: 'Otevřít jde jen mono a stereo soubory.',
      unknown: 'Soubor nejde otevřít.',
    },
  },
  es: {
    open: 'Abrir\u2026',
    noFile: 'Sin archivo \u00b7 entrada de audio',
    play: 'Reproducir',
    pause: 'Pausa',
    rewind: 'Volver al inicio',
    close: 'Cerrar archivo',
    position: 'Posición',
    loop: 'Bucle',
    original: 'Original',
    tolvane: 'Tolvane',
    export: 'Exportar\u2026',
    dropHint: 'Suelta un archivo WAV, AIFF o FLAC para abrirlo',
    errors: {
      inputUnreadable: 'No se pudo leer ese archivo. Tolvane abre WAV, AIFF y FLAC.',
      unsupportedChannels: 'Solo se pueden abrir archivos mono y estéreo.',
      unknown: 'No se pudo abrir el archivo.',
    },
  },
};

// reveal names the Mac's file manager; revealWindows and revealFolder take its
// place on Windows and on every other system (Linux has no Finder).
const EXPORT = {
  en: {
    titleRunning: 'Exporting',
    introRunning: 'Riding {name} with the current settings.',
    titleDone: 'Done',
    introDone: '{name} is saved. The original is unchanged.',
    titleFailed: 'The file was not processed',
    cancel: 'Cancel',
    close: 'Close',
    reveal: 'Show in Finder',
    revealWindows: 'Show in Explorer',
    revealFolder: 'Show in folder',
    errors: {
      inputUnreadable: 'The file could not be read as audio. Tolvane reads WAV, AIFF and FLAC.',
      unsupportedChannels: 'Only mono and stereo recordings can be processed.',
      sameFile: 'Choose a different name for the result, so the original is not overwritten.',
      outputUnwritable: 'The result cannot be saved in that folder. Choose another one.',
      writeFailed: 'Writing the result failed, for example because the disk is full. Nothing was saved.',
      unknown: 'Something went wrong. Nothing was saved.',
    },
  },
  cs: {
    titleRunning: 'Exportuji',
    introRunning: 'Riduji {name} s aktuálním nastavením.',
    titleDone: 'Hotovo',
    introDone: '{name} je uložený. Originál zůstal beze změny.',
    titleFailed: 'Soubor se nezpracoval',
    cancel: 'Zrušit',
    close: 'Zavřít',
    reveal: 'Ukázat ve Finderu',
    revealWindows: 'Ukázat v Průzkumníku',
    revealFolder: 'Ukázat ve složce',
    errors: {
      inputUnreadable: 'Soubor nejde přečíst jako zvuk. Tolvane čte WAV, AIFF a FLAC.',
      unsupportedChannels: 'Zpracovat jde jen mono a stereo nahrávky.',
      sameFile: 'Výsledek pojmenuj jinak, ať se nepřepíše originál.',
      outputUnwritable: 'Do této složky výsledek uložit nejde. Vyber jinou.',
      writeFailed: 'Zápis výsledku selhal, třeba kvůli plnému disku. Nic se neuložilo.',
      unknown: 'Něco se pokazilo. Nic se neuložilo.',
    },
  },
  es: {
    titleRunning: 'Exportando',
    introRunning: 'Procesando {name} con los ajustes actuales.',
    titleDone: 'Listo',
    introDone: '{name} está guardado. El original no cambió.',
    titleFailed: 'El archivo no se procesó',
    cancel: 'Cancelar',
    close: 'Cerrar',
    reveal: 'Mostrar en Finder',
    revealWindows: 'Mostrar en el Explorador',
    revealFolder: 'Mostrar en la carpeta',
    errors: {
      inputUnreadable: 'No se pudo leer el archivo como audio. Tolvane lee WAV, AIFF y FLAC.',
      unsupportedChannels: 'Solo se pueden procesar grabaciones mono y estéreo.',
      sameFile: 'Elige otro nombre para el resultado, para no sobrescribir el original.',
      outputUnwritable: 'El resultado no se puede guardar en esa carpeta. Elige otra.',
      writeFailed: 'No se pudo escribir el resultado, por ejemplo porque el disco está lleno. No se guardó nada.',
      unknown: 'Algo salió mal. No se guardó nada.',
    },
  },
};

// The words printed on the panel and its displays. English in every language, as the labels of
// the panel itself are.
const PANEL = {
  on: 'ON',
  off: 'OFF',
  preset: 'Preset',
  learn: 'Learn target',
  learned: (decibels) => `Target ${decibels}`,
  listening: (percent) => `Listening ${percent}%`,
  clip: 'CLIP',
  limiting: (decibels) => `LIM ${decibels}`,
};

function deepFreeze(value) {
  for (const child of Object.values(value)) {
    if (typeof child === 'object' && child !== null) deepFreeze(child);
  }
  return Object.freeze(value);
}

deepFreeze(HELP);
deepFreeze(PLAYER);
deepFreeze(EXPORT);
deepFreeze(PANEL);

// Exactly the stored code, else English; hasOwn keeps "constructor" and the
// like from reaching the object's prototype.
function setFor(sets, language) {
  return Object.hasOwn(sets, language) ? sets[language] : sets.en;
}

// The help set: key -> { title, what, how }. Only Windows loses the drag
// sentence, since dropping a file onto the window does not work there; the LV2
// says where the ride is recorded, since Ardour does not record it from an LV2.
export function helpTexts(language, platform, format) {
  const set = setFor(HELP, language);
  const chosen = {};
  for (const [key, entry] of Object.entries(set)) {
    let how = platform === 'windows' && entry.howWindows !== undefined ? entry.howWindows : entry.how;
    if (format === 'lv2' && entry.howLv2 !== undefined) how = entry.howLv2;
    chosen[key] = Object.freeze({ title: entry.title, what: entry.what, how });
  }
  return Object.freeze(chosen);
}

export function panelTexts() {
  return PANEL;
}

export function playerTexts(language) {
  return setFor(PLAYER, language);
}

// The export set, with reveal naming the platform's file manager.
export function exportTexts(language, platform) {
  const set = setFor(EXPORT, language);
  let reveal = set.revealFolder;
  if (platform === 'mac') reveal = set.reveal;
  else if (platform === 'windows') reveal = set.revealWindows;
  return Object.freeze({ ...set, reveal });
}
