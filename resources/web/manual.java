// Manual timing buttons. Rights are asked once by a same-origin POST (a plain link never
// carries them); commands go as POSTs to controlEvent.script, which checks them again.
'use strict';
(function () {
  var controls = Board.byId('controls');
  var competitors = Board.byId('competitors');
  var sent = Board.byId('sent');
  var control = false;
  var live;

  // The server takes a form only under the bare media type.
  function post(url, body) {
    return fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: body,
      cache: 'no-store'
    }).then(function (reply) { return reply.text(); });
  }

  function command(label, form) {
    post('/web/controlEvent.script', form)
      .then(function (answer) { Board.setText(sent, label + ': ' + answer); })
      .catch(function () { Board.setText(sent, label + ': no connection'); });
  }

  function passing(number) {
    command('Passing #' + number, 'cmd=event&value=11&number=' + encodeURIComponent(number));
  }

  function lap(code, label, number) {
    command(label + ' #' + number, 'cmd=guiCommand&value=' + code + '&number=' + encodeURIComponent(number) + '&info=0');
  }

  function build() {
    var panel = Board.make('section', 'buttons');
    panel.appendChild(Board.make('h2', '', 'Competitor number'));
    var input = Board.make('input');
    input.id = 'number';
    input.type = 'text';
    input.inputMode = 'numeric';
    panel.appendChild(input);
    [['Passing', function (n) { passing(n); }], ['Add lap', function (n) { lap(20, 'Add lap', n); }],
     ['Remove lap', function (n) { lap(21, 'Remove lap', n); }]].forEach(function (b) {
      var button = Board.make('button', 'command', b[0]);
      button.type = 'button';
      button.addEventListener('click', function () {
        var number = input.value.trim();
        if (/^[0-9]+$/.test(number) && Number(number) > 0) b[1](number);
        else Board.setText(sent, 'A competitor number is a number above 0');
      });
      panel.appendChild(button);
    });
    controls.replaceChildren(panel);
  }

  // Rebuilt only when the field changes, so that a press never meets a button being replaced.
  var field = null;
  function showCompetitors() {
    if (!control) {
      competitors.replaceChildren();
      field = null;
      return;
    }
    var list = live.standings();
    var now = list.map(function (r) { return r.number + '\u0000' + r.driver; }).join('\u0001');
    if (now === field) return;
    field = now;
    var buttons = document.createDocumentFragment();
    list.forEach(function (r) {
      var button = Board.make('button', 'command competitor', r.number);
      button.type = 'button';
      button.dataset.number = String(r.number);
      button.appendChild(Board.make('span', 'name', r.driver));
      button.addEventListener('click', function () { passing(String(r.number)); });
      buttons.appendChild(button);
    });
    competitors.replaceChildren(buttons);
  }

  live = new Board.Live(function (live) {
    live.showRun();
    if (!live.header.name) Board.setText(Board.byId('title'), 'Manual timing');
    showCompetitors();
  });

  post(location.pathname, 'ask=control')
    .then(function (answer) {
      control = answer === 'true';
      var note = Board.byId('nocontrol');
      if (note) note.hidden = control;
      if (control) build();
      showCompetitors();
    })
    .catch(function () { });
})();
